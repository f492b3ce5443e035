#include "platform/archive/Crc16.h"

#include <array>

namespace platform {

namespace {

constexpr std::uint16_t kReflectedPolynomial = 0xA001;

constexpr std::array<std::array<std::uint16_t, 256>, 2> makeTables() {
    std::array<std::array<std::uint16_t, 256>, 2> tables{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t r = static_cast<std::uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 1) ? static_cast<std::uint16_t>((r >> 1) ^ kReflectedPolynomial)
                        : static_cast<std::uint16_t>(r >> 1);
        tables[0][i] = r;
    }
    // Second table: the effect of a byte followed by one more byte, for two bytes per step.
    for (unsigned i = 0; i < 256; ++i)
        tables[1][i] =
            static_cast<std::uint16_t>((tables[0][i] >> 8) ^ tables[0][tables[0][i] & 0xFF]);
    return tables;
}

constexpr auto kTables = makeTables();

// A CRC state is a 16-bit vector over GF(2); appending zero bytes is a linear map, held as 16
// columns. Squaring the map doubles the number of zero bytes it stands for.
using Matrix = std::array<std::uint16_t, 16>;

std::uint16_t apply(const Matrix& m, std::uint16_t v) {
    std::uint16_t r = 0;
    for (int i = 0; v != 0; ++i, v = static_cast<std::uint16_t>(v >> 1))
        if (v & 1)
            r ^= m[static_cast<std::size_t>(i)];
    return r;
}

Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix r{};
    for (std::size_t i = 0; i < 16; ++i)
        r[i] = apply(a, b[i]);
    return r;
}

} // namespace

std::uint16_t crc16Update(std::uint16_t crc, const void* data, std::size_t length) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (length >= 2) {
        const unsigned a = (crc ^ p[0]) & 0xFF;
        const unsigned b = ((crc >> 8) ^ p[1]) & 0xFF;
        crc = static_cast<std::uint16_t>(kTables[1][a] ^ kTables[0][b]);
        p += 2;
        length -= 2;
    }
    if (length == 1)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ kTables[0][(crc ^ p[0]) & 0xFF]);
    return crc;
}

std::uint16_t crc16Combine(std::uint16_t crcA, std::uint16_t crcB, std::uint64_t lengthB) {
    // With initial value 0 and no final inversion the CRC is linear:
    // crc(A || B) = zeros(crc(A), |B|) xor crc(B).
    Matrix oneByte{};
    for (std::size_t i = 0; i < 16; ++i) {
        const auto v = static_cast<std::uint16_t>(1u << i);
        oneByte[i] = static_cast<std::uint16_t>((v >> 8) ^ kTables[0][v & 0xFF]);
    }
    std::uint16_t shifted = crcA;
    Matrix power = oneByte;
    while (lengthB != 0) {
        if (lengthB & 1)
            shifted = apply(power, shifted);
        lengthB >>= 1;
        if (lengthB != 0)
            power = multiply(power, power);
    }
    return static_cast<std::uint16_t>(shifted ^ crcB);
}

} // namespace platform
