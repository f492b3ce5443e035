#pragma once

#include "platform/archive/LzhBitWriter.h"
#include "platform/archive/LzhParser.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform {

// The -lh5- stream for data[historyLength, historyLength + length): LZSS tokens grouped into
// blocks, each with Huffman tables of its own chosen where the statistics change. Matches may
// reach back into the history bytes, so a file can be coded in pieces that are joined bit for
// bit (each piece given the 8 KiB before it as history). `data` must stay readable for
// kLzhInputSlack bytes past the input.
LzhBitString lzhEncode(const std::uint8_t* data, std::size_t historyLength, std::size_t length);

// One block of tokens as the format writes it (block size, the three tables, the codes).
// Exposed for the tests, which check block layouts byte by byte.
LzhBitString lzhEncodeBlock(std::span<const LzhToken> tokens);

} // namespace platform
