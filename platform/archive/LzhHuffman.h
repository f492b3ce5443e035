#pragma once

#include <cstdint>

namespace platform {

// Huffman code lengths for the -lh5- tables, at most `maxLength` bits (the readers handle up to
// 16). Symbols of frequency 0 get length 0. With fewer than two symbols in use every length is 0:
// the format sends such a table as "one symbol, no bits" instead of as lengths.
void lzhCodeLengths(const std::uint32_t* frequencies, int symbolCount, int maxLength,
                    std::uint8_t* lengths);

// The canonical codes that the readers rebuild from the lengths: shorter codes first, and within
// one length in order of the symbol's number.
void lzhCanonicalCodes(const std::uint8_t* lengths, int symbolCount, std::uint16_t* codes);

} // namespace platform
