/*
 * Shifts each bit string right by the number of bits left over from the one before, so strings of
 * any bit length meet without a gap; the unfinished byte is kept between append calls until finish
 * flushes it.
 */
#include "platform/archive/LzhBitWriter.h"

namespace platform {

void LzhBitJoiner::append(const LzhBitString& bits, std::vector<std::uint8_t>& out) {
    const std::size_t fullBytes = static_cast<std::size_t>(bits.bitCount / 8);
    const int rest = static_cast<int>(bits.bitCount % 8);
    const int shift = carryBits_;
    if (shift == 0) {
        out.insert(out.end(), bits.bytes.begin(),
                   bits.bytes.begin() + static_cast<std::ptrdiff_t>(fullBytes));
    } else {
        out.reserve(out.size() + fullBytes + 1);
        for (std::size_t i = 0; i < fullBytes; ++i) {
            const std::uint8_t b = bits.bytes[i];
            out.push_back(static_cast<std::uint8_t>(carry_ | (b >> shift)));
            carry_ = static_cast<std::uint8_t>(b << (8 - shift));
        }
    }
    if (rest == 0)
        return;
    // The padding bits of the last byte are zero, so they can be or-ed in as they are.
    const std::uint8_t last = bits.bytes[fullBytes];
    // With 3 bits carried and 7 left over, total is 10: one byte goes out and 2 bits stay. With 3
    // and 4, the byte stays open.
    const int total = shift + rest;
    if (total >= 8) {
        out.push_back(static_cast<std::uint8_t>(carry_ | (last >> shift)));
        carry_ = static_cast<std::uint8_t>(last << (8 - shift));
        carryBits_ = total - 8;
    } else {
        carry_ = static_cast<std::uint8_t>(carry_ | (last >> shift));
        carryBits_ = total;
    }
}

void LzhBitJoiner::finish(std::vector<std::uint8_t>& out) {
    if (carryBits_ > 0)
        out.push_back(carry_);
    // Cleared so that the next append starts on a byte boundary.
    carry_ = 0;
    carryBits_ = 0;
}

} // namespace platform
