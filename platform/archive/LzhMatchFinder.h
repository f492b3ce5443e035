#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// The LZSS stage of -lh5-: an 8 KiB dictionary, matches of 3 to 256 bytes.
constexpr std::size_t kLzhDictionarySize = 8192;
constexpr int kLzhMinMatch = 3;
constexpr int kLzhMaxMatch = 256;
// Bytes past the end of the input that the match finder may read (and whose values it ignores),
// so it can compare eight bytes at a time.
constexpr std::size_t kLzhInputSlack = 16;

// One symbol of the LZSS stream: `code` is a literal byte (0 to 255) or 256 + length - 3 for a
// match; `position` is the match's distance - 1 (0 to 8191), the value the format codes.
struct LzhToken {
    std::uint16_t code;
    std::uint16_t position;
};

// What each symbol is expected to cost, in sixteenths of a bit: `code` for the literal/length
// codes, `position` for the position codes (the distance bits that follow are added on top).
struct LzhPrices {
    std::uint32_t code[256 + kLzhMaxMatch - kLzhMinMatch + 1];
    std::uint32_t position[14];
};

// Appends the tokens for data[historyLength, historyLength + length) to `out`, by lazy matching.
// The bytes before them are history that matches may reach back into (the last 8 KiB of it count).
// `data` must stay readable for kLzhInputSlack bytes past the input.
void lzhFindMatches(const std::uint8_t* data, std::size_t historyLength, std::size_t length,
                    std::vector<LzhToken>& out);

// The same tokens chosen as the cheapest path under `prices`: at each position the literal and
// every match length the dictionary offers are weighed, and the parse that costs least overall is
// kept. Slower than lazy matching and a few percent smaller.
void lzhFindCheapestMatches(const std::uint8_t* data, std::size_t historyLength, std::size_t length,
                            const LzhPrices& prices, std::vector<LzhToken>& out);

} // namespace platform
