#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The CRC that LHA archives carry for member data and level-2 headers: CRC-16 with the polynomial
// x^16 + x^15 + x^2 + 1 processed least significant bit first (0xA001 reflected), initial value 0,
// no final inversion (the "CRC-16/ARC" of CRC catalogues; check value 0xBB3D for "123456789").
std::uint16_t crc16Update(std::uint16_t crc, const void* data, std::size_t length);

inline std::uint16_t crc16(const void* data, std::size_t length) {
    return crc16Update(0, data, length);
}

// The CRC of A followed by B, from crc(A), crc(B) and B's length, so pieces of a file checked on
// different threads give the CRC of the whole file.
std::uint16_t crc16Combine(std::uint16_t crcA, std::uint16_t crcB, std::uint64_t lengthB);

} // namespace platform
