#include "platform/archive/LzhMatchFinder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace platform {

namespace {

// Hash chains over 4-byte prefixes, and beside them the nearest earlier position that shares the
// first 3 bytes. A chain of 3-byte prefixes spends most of its steps on positions that match for
// 3 bytes only; of those only the nearest can be worth its distance code, so the chain can go
// further back among the matches that count. The lazy parse (a match is deferred while the next
// position offers a longer one) gives the statistics for the cheapest parse and codes what will
// not shrink; its search can be short. The limits trade speed for size; they were set on a corpus
// of logs, CSV files and compressed binaries (bench/lzh).
constexpr int kHashBits = 15;
constexpr int kShortHashBits = 13;
constexpr std::size_t kChainWindow = 2 * kLzhDictionarySize; // no live slot is overwritten
constexpr int kMaxChain = 16;
constexpr int kGoodLength = 64; // a match this long searches the next position less hard
constexpr int kLazyLimit = 256; // a match this long is taken without looking further
constexpr int kNiceLength = 256;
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

// One finder per thread serves every input the thread codes: clearing its tables for each small
// file would cost more than coding it. The heads hold positions counted from a base that moves
// past the previous input's end by more than the dictionary, so what an earlier input left reads
// as "no match", exactly as a cleared table would; the chains are only read at positions
// inserted for the current input.
class MatchFinder {
public:
    MatchFinder()
        : head_(new std::uint32_t[std::size_t{1} << kHashBits])
        , shortHead_(new std::uint32_t[std::size_t{1} << kShortHashBits])
        , previous_(new std::uint16_t[kChainWindow])
        , nearestShort_(new std::uint16_t[kChainWindow]) {
        clearHeads();
    }

    static MatchFinder& forThisThread(const std::uint8_t* data, std::size_t end) {
        thread_local MatchFinder finder;
        finder.start(data, end);
        return finder;
    }

    void insertUpTo(std::size_t position) {
        for (; inserted_ <= position; ++inserted_) {
            // Both tables keep distances, not positions: 16 bits cover the dictionary, and the
            // smaller tables stay in the processor's nearest cache. 0 ends a chain.
            const std::uint32_t prefix = load32(data_ + inserted_);
            previous_[inserted_ % kChainWindow] = gapFrom(head_[hash(prefix)]);
            nearestShort_[inserted_ % kChainWindow] = gapFrom(shortHead_[shortHash(prefix)]);
        }
    }

    void skipTo(std::size_t position) { inserted_ = position; }

private:
    void start(const std::uint8_t* data, std::size_t end) {
        base_ += static_cast<std::uint32_t>(extent_) + kLzhDictionarySize + 1;
        if (std::uint64_t{base_} + end + kLzhDictionarySize + 1 > 0xFFFFFFFFu) {
            clearHeads();
            base_ = 1;
        }
        data_ = data;
        extent_ = end;
        inserted_ = 0;
    }

    void clearHeads() {
        std::fill_n(head_.get(), std::size_t{1} << kHashBits, 0u);
        std::fill_n(shortHead_.get(), std::size_t{1} << kShortHashBits, 0u);
    }

public:
    // The longest match at `position` (already inserted) longer than `atLeast`, up to
    // `maxLength`; returns its length (atLeast when none is longer) and sets `distance`. Of
    // matches of one length the nearest is taken.
    int longest(std::size_t position, int maxLength, int atLeast, int chain,
                std::size_t& distance) const {
        int best = atLeast;
        const std::uint8_t* here = data_ + position;
        const std::size_t near = nearestShort_[position % kChainWindow];
        std::size_t nearLength = 0;
        if (near != 0 && sharesThree(data_ + position - near, here)) {
            nearLength =
                static_cast<std::size_t>(matchLength(data_ + position - near, here, maxLength));
            if (static_cast<int>(nearLength) > best) {
                best = static_cast<int>(nearLength);
                distance = near;
            }
        }
        std::size_t gap = previous_[position % kChainWindow];
        while (gap != 0 && chain-- > 0) {
            const std::uint8_t* there = data_ + position - gap;
            if (there[best] == here[best] && load32(there) == load32(here)) {
                const int length = matchLength(there, here, maxLength);
                if (length > best || (length == best && gap < distance && length > atLeast)) {
                    best = length;
                    distance = gap;
                    if (length >= std::min(maxLength, kNiceLength))
                        break;
                }
            }
            gap = nextGap(position, gap);
        }
        return best;
    }

    struct Candidate {
        int length;
        std::size_t distance;
    };

    // Every match at `position` (already inserted) that is longer than all nearer ones, nearest
    // first; each is thus the cheapest distance for the lengths up to its own.
    void collect(std::size_t position, int maxLength, int chain,
                 std::vector<Candidate>& out) const {
        out.clear();
        int best = kLzhMinMatch - 1;
        const std::uint8_t* here = data_ + position;
        // The nearest 3-byte match leads when no 4-byte match lies nearer.
        const std::size_t near = nearestShort_[position % kChainWindow];
        Candidate shortOne{0, 0};
        if (near != 0 && sharesThree(data_ + position - near, here))
            shortOne = {matchLength(data_ + position - near, here, maxLength), near};
        std::size_t gap = previous_[position % kChainWindow];
        while (gap != 0 && chain-- > 0) {
            if (shortOne.length != 0 && shortOne.distance < gap) {
                if (shortOne.length > best) {
                    best = shortOne.length;
                    out.push_back(shortOne);
                    if (best >= maxLength)
                        return;
                }
                shortOne.length = 0;
            }
            const std::uint8_t* there = data_ + position - gap;
            if (there[best] == here[best] && load32(there) == load32(here)) {
                const int length = matchLength(there, here, maxLength);
                if (length > best) {
                    best = length;
                    out.push_back({length, gap});
                    if (length >= maxLength)
                        return;
                }
            }
            gap = nextGap(position, gap);
        }
        if (shortOne.length > best)
            out.push_back(shortOne);
    }

private:
    std::uint16_t gapFrom(std::uint32_t& head) const {
        const std::uint32_t older = head;
        const auto now = static_cast<std::uint32_t>(base_ + inserted_);
        head = now;
        const std::size_t gap = older < base_ ? 0 : now - older;
        return static_cast<std::uint16_t>(gap <= kLzhDictionarySize ? gap : 0);
    }

    std::size_t nextGap(std::size_t position, std::size_t gap) const {
        const std::size_t step = previous_[(position - gap) % kChainWindow];
        return step == 0 || gap + step > kLzhDictionarySize ? 0 : gap + step;
    }

    static bool sharesThree(const std::uint8_t* a, const std::uint8_t* b) {
        return ((load32(a) ^ load32(b)) & 0xFFFFFFu) == 0;
    }

    static std::uint32_t hash(std::uint32_t prefix) {
        return (prefix * 0x9E3779B1u) >> (32 - kHashBits);
    }

    static std::uint32_t shortHash(std::uint32_t prefix) {
        return ((prefix & 0xFFFFFFu) * 0x9E3779B1u) >> (32 - kShortHashBits);
    }

    static int matchLength(const std::uint8_t* a, const std::uint8_t* b, int maxLength) {
        int length = 0;
        while (length < maxLength) {
            const std::uint64_t diff = load64(a + length) ^ load64(b + length);
            if (diff != 0) {
                length += __builtin_ctzll(diff) / 8; // little-endian: lowest byte first
                return std::min(length, maxLength);
            }
            length += 8;
        }
        return maxLength;
    }

    const std::uint8_t* data_ = nullptr;
    std::unique_ptr<std::uint32_t[]> head_;
    std::unique_ptr<std::uint32_t[]> shortHead_;
    std::unique_ptr<std::uint16_t[]> previous_;
    std::unique_ptr<std::uint16_t[]> nearestShort_;
    std::size_t inserted_ = 0;
    std::uint32_t base_ = 1; // 0 in a head: never filled
    std::size_t extent_ = 0;
};

LzhToken literal(std::uint8_t byte) {
    return {byte, 0};
}

LzhToken match(int length, std::size_t distance) {
    return {static_cast<std::uint16_t>(256 + length - kLzhMinMatch),
            static_cast<std::uint16_t>(distance - 1)};
}

void startWithHistory(MatchFinder& finder, std::size_t historyLength) {
    const std::size_t historyStart =
        historyLength > kLzhDictionarySize ? historyLength - kLzhDictionarySize : 0;
    finder.skipTo(historyStart);
    if (historyLength > historyStart)
        finder.insertUpTo(historyLength - 1);
}

// The cheapest parse looks for every match at every position; a match this long is taken as it
// stands and the positions inside it are not searched (long repeats would cost time for nothing).
constexpr int kCheapestChain = 16;
constexpr int kTakeAsItStands = 32;

} // namespace

void lzhFindMatches(const std::uint8_t* data, std::size_t historyLength, std::size_t length,
                    std::vector<LzhToken>& out) {
    static_assert(std::endian::native == std::endian::little);
    MatchFinder& finder = MatchFinder::forThisThread(data, historyLength + length);
    startWithHistory(finder, historyLength);

    const std::size_t end = historyLength + length;
    std::size_t p = historyLength;
    while (p < end) {
        const std::size_t available = end - p;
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
        p += static_cast<std::size_t>(best);
    }
}

void lzhFindCheapestMatches(const std::uint8_t* data, std::size_t historyLength, std::size_t length,
                            const LzhPrices& prices, std::vector<LzhToken>& out) {
    MatchFinder& finder = MatchFinder::forThisThread(data, historyLength + length);
    startWithHistory(finder, historyLength);

    // cost[i]: the cheapest way found to code the first i bytes; step[i]: its last token.
    constexpr std::uint32_t kUnreached = 0xFFFFFFFFu;
    std::vector<std::uint32_t> cost(length + 1, kUnreached);
    std::vector<LzhToken> step(length + 1);
    // Never empty; saying so keeps GCC's optimiser from warning of a null dereference.
    if (cost.empty())
        return;
    cost[0] = 0;
    const auto positionPrice = [&](std::size_t distance) {
        const auto value = static_cast<unsigned>(distance - 1);
        const int code = value == 0 ? 0 : static_cast<int>(std::bit_width(value));
        return prices.position[code] + 16u * static_cast<unsigned>(code > 1 ? code - 1 : 0);
    };
    const auto relax = [&](std::size_t to, std::uint32_t price, LzhToken token) {
        if (price < cost[to]) {
            cost[to] = price;
            step[to] = token;
        }
    };

    std::vector<MatchFinder::Candidate> candidates;
    for (std::size_t i = 0; i < length;) {
        const std::size_t p = historyLength + i;
        const std::uint32_t here = cost[i];
        relax(i + 1, here + prices.code[data[p]], literal(data[p]));
        const std::size_t available = length - i;
        if (available < static_cast<std::size_t>(kLzhMinMatch)) {
            ++i;
            continue;
        }
        finder.insertUpTo(p);
        finder.collect(p, static_cast<int>(std::min<std::size_t>(available, kLzhMaxMatch)),
                       kCheapestChain, candidates);
        if (!candidates.empty() && candidates.back().length >= kTakeAsItStands) {
            const MatchFinder::Candidate& c = candidates.back();
            const auto to = i + static_cast<std::size_t>(c.length);
            relax(to, here + prices.code[256 + c.length - kLzhMinMatch] + positionPrice(c.distance),
                  match(c.length, c.distance));
            i = to;
            continue;
        }
        int shorter = kLzhMinMatch - 1;
        for (const MatchFinder::Candidate& c : candidates) {
            const std::uint32_t distancePrice = here + positionPrice(c.distance);
            for (int l = shorter + 1; l <= c.length; ++l)
                relax(i + static_cast<std::size_t>(l),
                      distancePrice + prices.code[256 + l - kLzhMinMatch], match(l, c.distance));
            shorter = c.length;
        }
        ++i;
    }

    const std::size_t first = out.size();
    for (std::size_t at = length; at > 0;) {
        const LzhToken t = step[at];
        out.push_back(t);
        at -= t.code < 256 ? 1 : static_cast<std::size_t>(t.code - 256 + kLzhMinMatch);
    }
    std::reverse(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
}

} // namespace platform
