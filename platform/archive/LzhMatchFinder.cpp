#include "platform/archive/LzhMatchFinder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace platform {

namespace {

constexpr int kHashBits = 15;
constexpr int kShortHashBits = 13;
// Positions up to a longest match ahead are in the tables too, so the ring holds the dictionary
// and that much more; twice the dictionary leaves no live slot overwritten.
constexpr std::size_t kChainWindow = 2 * kLzhDictionarySize;
static_assert(kChainWindow >= kLzhDictionarySize + kLzhMaxMatch);

std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::uint32_t hash(std::uint32_t prefix) {
    return (prefix * 0x9E3779B1u) >> (32 - kHashBits);
}

std::uint32_t shortHash(std::uint32_t prefix) {
    return ((prefix & 0xFFFFFFu) * 0x9E3779B1u) >> (32 - kShortHashBits);
}

bool sharesThree(const std::uint8_t* a, const std::uint8_t* b) {
    return ((load32(a) ^ load32(b)) & 0xFFFFFFu) == 0;
}

int matchLength(const std::uint8_t* a, const std::uint8_t* b, int maxLength) {
    static_assert(std::endian::native == std::endian::little);
    int length = 0;
    while (length < maxLength) {
        const std::uint64_t diff = load64(a + length) ^ load64(b + length);
        if (diff != 0) {
            length += std::countr_zero(diff) / 8; // little-endian: lowest byte first
            return std::min(length, maxLength);
        }
        length += 8;
    }
    return maxLength;
}

} // namespace

LzhMatchFinder::LzhMatchFinder()
    : head_(new std::uint32_t[std::size_t{1} << kHashBits])
    , shortHead_(new std::uint32_t[std::size_t{1} << kShortHashBits])
    , previous_(new std::uint16_t[kChainWindow])
    , nearestShort_(new std::uint16_t[kChainWindow]) {
    clearHeads();
}

LzhMatchFinder& LzhMatchFinder::forThisThread(const std::uint8_t* data, std::size_t historyLength,
                                              std::size_t end) {
    thread_local LzhMatchFinder finder;
    finder.start(data, historyLength, end);
    return finder;
}

void LzhMatchFinder::start(const std::uint8_t* data, std::size_t historyLength, std::size_t end) {
    base_ += static_cast<std::uint32_t>(extent_) + kLzhDictionarySize + 1;
    if (std::uint64_t{base_} + end + kLzhDictionarySize + 1 > 0xFFFFFFFFu) {
        clearHeads();
        base_ = 1;
    }
    data_ = data;
    extent_ = end;
    inserted_ = historyLength > kLzhDictionarySize ? historyLength - kLzhDictionarySize : 0;
    if (historyLength > inserted_)
        insertUpTo(historyLength - 1);
}

void LzhMatchFinder::clearHeads() {
    std::fill_n(head_.get(), std::size_t{1} << kHashBits, 0u);
    std::fill_n(shortHead_.get(), std::size_t{1} << kShortHashBits, 0u);
}

inline void LzhMatchFinder::insertUpTo(std::size_t position) {
    // Both tables keep distances, not positions: 16 bits cover the dictionary, and the smaller
    // tables stay in the processor's nearest cache. 0 ends a chain.
    std::size_t at = inserted_;
    for (; at <= position; ++at) {
        const std::uint32_t prefix = load32(data_ + at);
        previous_[at % kChainWindow] = gapFrom(head_[hash(prefix)], at);
        nearestShort_[at % kChainWindow] = gapFrom(shortHead_[shortHash(prefix)], at);
    }
    inserted_ = at;
}

inline std::uint16_t LzhMatchFinder::gapFrom(std::uint32_t& head, std::size_t position) const {
    const std::uint32_t older = head;
    const auto now = static_cast<std::uint32_t>(base_ + position);
    head = now;
    const std::size_t gap = older < base_ ? 0 : now - older;
    return static_cast<std::uint16_t>(gap <= kLzhDictionarySize ? gap : 0);
}

inline std::size_t LzhMatchFinder::nextGap(std::size_t position, std::size_t gap) const {
    const std::size_t step = previous_[(position - gap) % kChainWindow];
    return step == 0 || gap + step > kLzhDictionarySize ? 0 : gap + step;
}

// A match longer than `length - 1` at distance `gap` shares every 4 bytes inside it with the
// ones there, so any longer match further back lies on the chain of each of those 4-byte
// prefixes. The chain that jumps furthest back from here skips the most positions that cannot
// be longer (rare prefixes have short, sparse chains); returns the distance it leads to next
// (0: no longer match can follow) and sets `offset` to the prefix it is the chain of.
inline std::size_t LzhMatchFinder::widestChain(std::size_t position, std::size_t gap, int length,
                                               std::size_t& offset) const {
    std::size_t widest = 0;
    for (std::size_t k = 0; k + 4 <= static_cast<std::size_t>(length); ++k) {
        const std::size_t step = previous_[(position + k - gap) % kChainWindow];
        if (step == 0)
            return 0;
        if (step > widest) {
            widest = step;
            offset = k;
        }
    }
    return gap + widest > kLzhDictionarySize ? 0 : gap + widest;
}

int LzhMatchFinder::collect(std::size_t position, int maxLength, LzhMatch* out, int chainSteps) {
    // The chains of the prefixes inside the longest possible match must be there to switch to.
    insertUpTo(position + static_cast<std::size_t>(maxLength) - 1);
    int count = 0;
    int best = kLzhMinMatch - 1;
    const std::uint8_t* here = data_ + position;
    // The nearest 3-byte match leads when no 4-byte match lies nearer.
    const std::size_t near = nearestShort_[position % kChainWindow];
    LzhMatch shortOne{0, 0};
    if (near != 0 && sharesThree(data_ + position - near, here))
        shortOne = {matchLength(data_ + position - near, here, maxLength), near};
    std::size_t offset = 0;
    std::size_t gap = previous_[position % kChainWindow];
    // A chain switched to runs through positions up to a match's length ahead, whose matching
    // start can lie before the data: the walk ends there.
    for (int steps = std::min(chainSteps, kChainSteps); gap != 0 && gap <= position && steps > 0;
         --steps) {
        if (shortOne.length != 0 && shortOne.distance < gap) {
            if (shortOne.length > best) {
                best = shortOne.length;
                out[count++] = shortOne;
                if (best >= maxLength)
                    return count;
            }
            shortOne.length = 0;
        }
        const std::uint8_t* there = here - gap;
        if (there[best] == here[best] && load32(there) == load32(here)) {
            const int length = matchLength(there, here, maxLength);
            if (length > best) {
                best = length;
                out[count++] = {length, gap};
                if (length >= maxLength)
                    return count;
                gap = widestChain(position, gap, length, offset);
                continue;
            }
        }
        gap = nextGap(position + offset, gap);
    }
    if (shortOne.length > best)
        out[count++] = shortOne;
    return count;
}

} // namespace platform
