#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

// The LZSS stage of -lh5-: an 8 KiB dictionary, matches of 3 to 256 bytes.
constexpr std::size_t kLzhDictionarySize = 8192;
constexpr int kLzhMinMatch = 3;
constexpr int kLzhMaxMatch = 256;
// Bytes past the end of the input that the match finder may read (and whose values it ignores),
// so it can compare eight bytes at a time.
constexpr std::size_t kLzhInputSlack = 16;

// `length` bytes that repeat the ones `distance` (1 to 8192) bytes back.
struct LzhMatch {
    int length;
    std::size_t distance;
};

// Hash chains over 4-byte prefixes, and beside them the nearest earlier position that shares the
// first 3 bytes. A chain of 3-byte prefixes spends most of its steps on positions that match for
// 3 bytes only; of those only the nearest can be worth its distance code, so the chain can go
// further back among the matches that count.
//
// One finder per thread serves every input the thread codes: clearing its tables for each small
// file would cost more than coding it. The heads hold positions counted from a base that moves
// past the previous input's end by more than the dictionary, so what an earlier input left reads
// as "no match", exactly as a cleared table would; the chains are only read at positions
// inserted for the current input.
class LzhMatchFinder {
public:
    // A walk along a chain takes at most this many steps.
    static constexpr int kChainSteps = 16;
    // collect() reports at most this many matches.
    static constexpr int kMostMatches = kChainSteps + 1;

    LzhMatchFinder();

    // The finder of the calling thread, set to data[0, end), where the bytes before
    // `historyLength` are history that matches may reach back into (the last 8 KiB of it count).
    // `data` must stay readable for kLzhInputSlack bytes past `end`.
    static LzhMatchFinder& forThisThread(const std::uint8_t* data, std::size_t historyLength,
                                         std::size_t end);

    // Every match at `position` (at most `maxLength` long, and maxLength bytes must lie before the
    // end) that is longer than all nearer ones, nearest first: each is the nearest, and so the
    // cheapest to code, for the lengths from the previous one's up to its own. The walk takes at
    // most `chainSteps` (up to kChainSteps) steps. Positions are searched in increasing order;
    // returns the number of matches written to `out`.
    int collect(std::size_t position, int maxLength, LzhMatch* out, int chainSteps = kChainSteps);

private:
    void start(const std::uint8_t* data, std::size_t historyLength, std::size_t end);
    void clearHeads();
    void insertUpTo(std::size_t position);
    std::uint16_t gapFrom(std::uint32_t& head, std::size_t position) const;
    std::size_t nextGap(std::size_t position, std::size_t gap) const;
    std::size_t widestChain(std::size_t position, std::size_t gap, int length,
                            std::size_t& offset) const;

    const std::uint8_t* data_ = nullptr;
    std::unique_ptr<std::uint32_t[]> head_;
    std::unique_ptr<std::uint32_t[]> shortHead_;
    std::unique_ptr<std::uint16_t[]> previous_;
    std::unique_ptr<std::uint16_t[]> nearestShort_;
    std::size_t inserted_ = 0; // every position before this one is in the tables
    std::uint32_t base_ = 1;   // 0 in a head: never filled
    std::size_t extent_ = 0;
};

} // namespace platform
