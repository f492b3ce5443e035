#pragma once

#include "platform/archive/LzhMatchFinder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// One symbol of the LZSS stream: `code` is a literal byte (0 to 255) or 256 + length - 3 for a
// match; `position` is the match's distance - 1 (0 to 8191), the value the format codes.
struct LzhToken {
    std::uint16_t code;
    std::uint16_t position;
};

// Appends the tokens for data[historyLength, historyLength + length) to `out`: of the ways to
// cut the bytes into literals and matches, the one that costs least under prices learnt from the
// parse itself as it goes (every few KiB the symbols chosen so far, the recent ones weighed most,
// set the prices of what follows), so the prices follow the statistics that the block tables will
// have. The bytes before historyLength are history that matches may reach back into (the last
// 8 KiB of it count). `data` must stay readable for kLzhInputSlack bytes past the input.
void lzhParse(const std::uint8_t* data, std::size_t historyLength, std::size_t length,
              std::vector<LzhToken>& out);

} // namespace platform
