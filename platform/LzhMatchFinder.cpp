/*
 * Splits a block of bytes into literal and match tokens for LZH coding, appending them to the
 * caller's vector. The bytes before the block are history: they are indexed so that matches can
 * reach back into them, but they yield no tokens. MatchFinder links positions with equal hashes
 * into chains, newest first, and lzhFindMatches inserts each position before it asks for the
 * longest match there. Comparisons read whole words, so the buffer must stay readable for 7 bytes
 * past the end of the block.
 */
#include "LzhMatchFinder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace platform {

namespace {

// Hash chains over 3-byte prefixes with lazy evaluation (a match is deferred while the next
// position offers a longer one). The limits trade speed for size; they were set on a corpus of
// logs, CSV files and binaries.
constexpr int kHashBits = 15;
constexpr std::size_t kChainWindow = 2 * kLzhDictionarySize; // no live slot is overwritten
constexpr int kMaxChain = 96;
constexpr int kGoodLength = 24; // a match this long searches the next position less hard
constexpr int kLazyLimit = 96;  // a match this long is taken without looking further
constexpr int kNiceLength = 192;
// A 3-byte match this far back costs more bits than three literals.
constexpr std::size_t kTooFarForShortMatch = 4096;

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

// Positions are kept as 32-bit signed integers with -1 as the end of a chain, so the data must be
// shorter than 2 GiB.
class MatchFinder {
public:
    explicit MatchFinder(const std::uint8_t* data)
        : data_(data)
        , head_(new std::int32_t[std::size_t{1} << kHashBits])
        , prev_(new std::int32_t[kChainWindow]) {
        std::fill_n(head_.get(), std::size_t{1} << kHashBits, -1);
        std::fill_n(prev_.get(), kChainWindow, -1);
    }

    // Inserts the positions not yet inserted, in ascending order, which keeps the chains sorted
    // from newest to oldest. Calling it again for a position already inserted does nothing, and
    // the lazy search relies on that.
    void insertUpTo(std::size_t position) {
        for (; inserted_ <= position; ++inserted_) {
            const std::uint32_t h = hash(inserted_);
            prev_[inserted_ % kChainWindow] = head_[h];
            head_[h] = static_cast<std::int32_t>(inserted_);
        }
    }

    // For use before the first insertion: positions skipped here are in no chain and so cannot be
    // matched.
    void skipTo(std::size_t position) { inserted_ = position; }

    // The longest match at `position` (already inserted) longer than `atLeast`, up to
    // `maxLength`; returns its length (atLeast when none is longer) and sets `distance`.
    int longest(std::size_t position, int maxLength, int atLeast, int chain,
                std::size_t& distance) const {
        int best = atLeast;
        const std::uint8_t* here = data_ + position;
        const std::size_t lowest =
            position > kLzhDictionarySize ? position - kLzhDictionarySize : 0;
        // The position is itself the head of its chain, so the search starts at its predecessor.
        std::int32_t candidate = prev_[position % kChainWindow];
        while (candidate >= 0 && static_cast<std::size_t>(candidate) >= lowest && chain-- > 0) {
            const std::uint8_t* there = data_ + candidate;
            // A candidate can beat `best` only if it also agrees at index `best`, so this one byte
            // rejects most losers before the full comparison. `best` stays below maxLength here,
            // as reaching it ends the loop.
            if (there[best] == here[best] && there[0] == here[0] && there[1] == here[1]) {
                const int length = matchLength(there, here, maxLength);
                // Only a strictly longer match replaces the old one, so among equal lengths the
                // nearest wins.
                if (length > best) {
                    best = length;
                    distance = position - static_cast<std::size_t>(candidate);
                    if (length >= std::min(maxLength, kNiceLength))
                        break;
                }
            }
            candidate = prev_[static_cast<std::size_t>(candidate) % kChainWindow];
        }
        return best;
    }

private:
    // Loads four bytes and masks off the fourth, so only the 3-byte prefix decides the chain.
    // Different prefixes can share a hash, which is why longest compares the bytes themselves.
    std::uint32_t hash(std::size_t position) const {
        return ((load32(data_ + position) & 0xFFFFFFu) * 0x9E3779B1u) >> (32 - kHashBits);
    }

    static int matchLength(const std::uint8_t* a, const std::uint8_t* b, int maxLength) {
        int length = 0;
        while (length < maxLength) {
            const std::uint64_t diff = load64(a + length) ^ load64(b + length);
            if (diff != 0) {
                // The lowest differing bit gives the number of equal bytes: bit 18 means 18 / 8 =
                // 2. The cap matters when the word reaches past the limit: with maxLength 10, 8
                // equal bytes and then 5 more give 13, cut to 10.
                length += __builtin_ctzll(diff) / 8; // little-endian: lowest byte first
                return std::min(length, maxLength);
            }
            length += 8;
        }
        return maxLength;
    }

    // Borrowed from the caller, not copied.
    const std::uint8_t* data_;
    // The newest inserted position for each hash.
    std::unique_ptr<std::int32_t[]> head_;
    // For a position, taken modulo the window, the previous position with the same hash.
    std::unique_ptr<std::int32_t[]> prev_;
    // The next position to insert.
    std::size_t inserted_ = 0;
};

LzhToken literal(std::uint8_t byte) {
    return {byte, 0};
}

// Match codes follow the 256 byte values, so the shortest match gets code 256. The distance is
// stored less one: 1 becomes 0.
LzhToken match(int length, std::size_t distance) {
    return {static_cast<std::uint16_t>(256 + length - kLzhMinMatch),
            static_cast<std::uint16_t>(distance - 1)};
}

} // namespace

void lzhFindMatches(const std::uint8_t* data, std::size_t historyLength, std::size_t length,
                    std::vector<LzhToken>& out) {
    static_assert(std::endian::native == std::endian::little);
    MatchFinder finder(data);
    const std::size_t historyStart =
        historyLength > kLzhDictionarySize ? historyLength - kLzhDictionarySize : 0;
    finder.skipTo(historyStart);
    // Without history, historyLength - 1 would wrap round to a huge position.
    if (historyLength > historyStart)
        finder.insertUpTo(historyLength - 1);

    const std::size_t end = historyLength + length;
    std::size_t p = historyLength;
    while (p < end) {
        const std::size_t available = end - p;
        // Too few bytes are left for a match, so the tail goes out as literals.
        if (available < static_cast<std::size_t>(kLzhMinMatch)) {
            out.push_back(literal(data[p++]));
            continue;
        }
        finder.insertUpTo(p);
        std::size_t distance = 0;
        int best =
            finder.longest(p, static_cast<int>(std::min<std::size_t>(available, kLzhMaxMatch)),
                           kLzhMinMatch - 1, kMaxChain, distance);
        if (best == kLzhMinMatch && distance > kTooFarForShortMatch)
            best = kLzhMinMatch - 1;
        if (best < kLzhMinMatch) {
            out.push_back(literal(data[p++]));
            continue;
        }
        // Lazy step: if a match of 5 at p is followed by one of 7 at p + 1, the byte at p becomes
        // a literal and the 7 must then be beaten at p + 2. A replacement is longer than the
        // minimum, so the distance limit for short matches need not be tested again.
        while (best < kLazyLimit && p + 1 < end) {
            const std::size_t next = p + 1;
            const int nextMax = static_cast<int>(std::min<std::size_t>(end - next, kLzhMaxMatch));
            if (nextMax <= best)
                break;
            finder.insertUpTo(next);
            std::size_t nextDistance = 0;
            const int nextBest = finder.longest(
                next, nextMax, best, best >= kGoodLength ? kMaxChain / 4 : kMaxChain, nextDistance);
            if (nextBest <= best)
                break;
            out.push_back(literal(data[p]));
            p = next;
            best = nextBest;
            distance = nextDistance;
        }
        out.push_back(match(best, distance));
        // The positions inside the match are inserted by the next insertUpTo call, so later
        // matches can start there.
        p += static_cast<std::size_t>(best);
    }
}

} // namespace platform
