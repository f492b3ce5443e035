#include "platform/archive/LzhParser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace platform {

namespace {

constexpr int kCodeSymbols = 256 + kLzhMaxMatch - kLzhMinMatch + 1;
constexpr int kPositionSymbols = 14;

// A match this long is taken as it stands and the positions inside it are not searched: searching
// them finds a cheaper parse now and then, for search time that grows with the data. This limit,
// the chain's steps and the learning below trade speed for size; they were set on the corpora of
// bench/lzh (logs, CSV tables, compressed files, thousands of tiny files).
constexpr int kTakeAsItStands = 20;
// A position is passed over when the next one is reached for at most this much more (in
// sixteenths of a bit): every match from here goes on from there at the same distance, one byte
// shorter, for about the same price. That spares most of the searching inside repeats, and the
// archives came out smaller for it, not larger.
constexpr std::uint32_t kPassedOverWithin = 32;
// Inputs this short are searched at every position: their search time is nothing beside the
// work of opening and writing a file.
constexpr std::size_t kSearchedWhole = 16384;
// The first look at an input, which only teaches the prices, searches this many chain steps.
constexpr int kFirstLookSteps = 2;
// The prices are learnt again after every this many bytes, from the parse up to there; what was
// counted before weighs a quarter less each time.
constexpr std::size_t kLearnEvery = 4096;

// A token packed into 32 bits as the parse keeps them: code in the low half, position above.
std::uint32_t packed(unsigned code, std::size_t distance) {
    return code | static_cast<std::uint32_t>(distance - 1) << 16;
}

LzhToken unpacked(std::uint32_t token) {
    return {static_cast<std::uint16_t>(token & 0xFFFF), static_cast<std::uint16_t>(token >> 16)};
}

std::size_t tokenLength(std::uint32_t token) {
    const unsigned code = token & 0xFFFF;
    return code < 256 ? 1 : code - 256 + kLzhMinMatch;
}

int positionCode(unsigned position) {
    return position == 0 ? 0 : static_cast<int>(std::bit_width(position));
}

// log2(x) in sixteenths of a bit, from the leading bit and the next eight from a table; prices
// are learnt hundreds of times a piece, too often for the library's logarithm.
class Log2 {
public:
    Log2() {
        for (std::size_t m = 0; m < fraction_.size(); ++m)
            fraction_[m] = static_cast<std::uint32_t>(
                std::lround(16.0 * std::log2(1.0 + static_cast<double>(m) / 256.0)));
    }

    std::uint32_t operator()(std::uint32_t x) const {
        const int whole = static_cast<int>(std::bit_width(x)) - 1;
        const std::uint32_t next = whole >= 8 ? x >> (whole - 8) : x << (8 - whole);
        return 16 * static_cast<std::uint32_t>(whole) + fraction_[next & 0xFF];
    }

private:
    std::array<std::uint32_t, 256> fraction_{};
};

// What each symbol is expected to cost, in sixteenths of a bit: -log2 of its share of the counts,
// each count given half a token more so that a symbol not seen yet is dear but not out of reach.
class PriceModel {
public:
    // Nothing counted yet: every symbol of a table costs the same.
    static const PriceModel& untaught() {
        static const PriceModel model = [] {
            PriceModel m;
            m.learn();
            return m;
        }();
        return model;
    }

    void count(std::uint32_t token) {
        const unsigned code = token & 0xFFFF;
        codeCounts_[code] += kOne;
        if (code >= 256)
            positionCounts_[static_cast<std::size_t>(positionCode(token >> 16))] += kOne;
    }

    void forget() {
        for (std::uint32_t& c : codeCounts_)
            c -= c / 4;
        for (std::uint32_t& c : positionCounts_)
            c -= c / 4;
    }

    void learn() {
        fill(codeCounts_, code_);
        fill(positionCounts_, position_);
    }

    std::uint32_t literal(std::uint8_t byte) const { return code_[byte]; }
    const std::uint32_t* byLength() const { return code_.data() + 256 - kLzhMinMatch; }

    // The position code and the distance bits that follow it.
    std::uint32_t distance(std::size_t distance) const {
        const int code = positionCode(static_cast<unsigned>(distance - 1));
        return position_[static_cast<std::size_t>(code)] +
               16u * static_cast<std::uint32_t>(std::max(code - 1, 0));
    }

private:
    static constexpr std::uint32_t kOne = 16;

    template <std::size_t N>
    static void fill(const std::array<std::uint32_t, N>& counts,
                     std::array<std::uint32_t, N>& prices) {
        static const Log2 log2;
        std::uint32_t total = 0;
        for (std::uint32_t c : counts)
            total += c + kOne / 2;
        const std::uint32_t whole = log2(total);
        for (std::size_t s = 0; s < N; ++s)
            prices[s] = whole - log2(counts[s] + kOne / 2);
    }

    std::array<std::uint32_t, kCodeSymbols> codeCounts_{};
    std::array<std::uint32_t, kPositionSymbols> positionCounts_{};
    std::array<std::uint32_t, kCodeSymbols> code_{};
    std::array<std::uint32_t, kPositionSymbols> position_{};
};

} // namespace

namespace {

// cost[i]: the cheapest way found to code the first i bytes; step[i]: its last token. Kept per
// thread: every piece needs them as large again.
struct Arrivals {
    std::vector<std::uint32_t> cost;
    std::vector<std::uint32_t> step;

    static constexpr std::uint32_t kUnreached = 0xFFFFFFFFu;

    void reset(std::size_t length) {
        cost.assign(length + 1, kUnreached);
        step.resize(length + 1);
        cost[0] = 0;
    }

    // The tokens of the cheapest way to `to` that lie after `from`.
    template <typename Visit>
    void forEachBack(std::size_t to, std::size_t from, Visit visit) const {
        for (std::size_t at = to; at > from; at -= tokenLength(step[at]))
            visit(step[at]);
    }
};

// Parses data[historyLength, historyLength + length) up to the first position reached at or past
// `stop`, which it returns, learning prices as it goes.
std::size_t parsePass(const std::uint8_t* data, std::size_t historyLength, std::size_t length,
                      std::size_t stop, int chainSteps, PriceModel& prices, Arrivals& arrivals) {
    LzhMatchFinder& finder =
        LzhMatchFinder::forThisThread(data, historyLength, historyLength + length);
    arrivals.reset(length);
    std::uint32_t* const cost = arrivals.cost.data();
    std::uint32_t* const step = arrivals.step.data();

    const bool searchedWhole = length <= kSearchedWhole;
    const int takeAsItStands = searchedWhole ? kLzhMaxMatch + 1 : kTakeAsItStands;
    std::size_t learnt = 0; // the parse up to here is counted
    std::array<LzhMatch, LzhMatchFinder::kMostMatches> matches;
    std::size_t i = 0;
    while (i < stop) {
        if (i - learnt >= kLearnEvery) {
            prices.forget();
            arrivals.forEachBack(i, learnt, [&](std::uint32_t token) { prices.count(token); });
            prices.learn();
            learnt = i;
        }
        const std::size_t p = historyLength + i;
        const std::uint32_t here = cost[i];
        if (!searchedWhole && cost[i + 1] <= here + kPassedOverWithin) {
            ++i;
            continue;
        }
        if (const std::uint32_t price = here + prices.literal(data[p]); price < cost[i + 1]) {
            cost[i + 1] = price;
            step[i + 1] = data[p];
        }
        const std::size_t available = length - i;
        if (available < static_cast<std::size_t>(kLzhMinMatch)) {
            ++i;
            continue;
        }
        const int found =
            finder.collect(p, static_cast<int>(std::min<std::size_t>(available, kLzhMaxMatch)),
                           matches.data(), chainSteps);
        const std::uint32_t* byLength = prices.byLength();
        if (found > 0 && matches[static_cast<std::size_t>(found - 1)].length >= takeAsItStands) {
            const LzhMatch& m = matches[static_cast<std::size_t>(found - 1)];
            const std::size_t to = i + static_cast<std::size_t>(m.length);
            const std::uint32_t price = here + prices.distance(m.distance) + byLength[m.length];
            if (price < cost[to]) {
                cost[to] = price;
                step[to] = packed(static_cast<unsigned>(256 + m.length - kLzhMinMatch), m.distance);
            }
            i = to;
            continue;
        }
        // Each match is the cheapest distance for the lengths above the previous one's. Written
        // without branches: whether a length is cheaper this way is a coin toss the processor
        // cannot predict.
        std::uint32_t* costAt = cost + i;
        std::uint32_t* stepAt = step + i;
        int shorter = kLzhMinMatch - 1;
        for (int k = 0; k < found; ++k) {
            const LzhMatch& m = matches[static_cast<std::size_t>(k)];
            const std::uint32_t base = here + prices.distance(m.distance);
            const std::uint32_t token = packed(256 - kLzhMinMatch, m.distance);
            for (int l = shorter + 1; l <= m.length; ++l) {
                const std::uint32_t price = base + byLength[l];
                const bool cheaper = price < costAt[l];
                costAt[l] = cheaper ? price : costAt[l];
                stepAt[l] = cheaper ? token + static_cast<std::uint32_t>(l) : stepAt[l];
            }
            shorter = m.length;
        }
        ++i;
    }
    return i;
}

} // namespace

void lzhParse(const std::uint8_t* data, std::size_t historyLength, std::size_t length,
              std::vector<LzhToken>& out) {
    thread_local Arrivals arrivals;
    PriceModel prices = PriceModel::untaught();
    // The first bytes are parsed once more than the rest: first with every symbol priced alike
    // and a short search, to learn the prices that they are then parsed with. (Small files end
    // before the prices are learnt again; the short search taught them better prices, measured,
    // than a thorough one.)
    const std::size_t looked = parsePass(data, historyLength, length, std::min(length, kLearnEvery),
                                         kFirstLookSteps, prices, arrivals);
    arrivals.forEachBack(looked, 0, [&](std::uint32_t token) { prices.count(token); });
    prices.learn();
    parsePass(data, historyLength, length, length, LzhMatchFinder::kChainSteps, prices, arrivals);

    const std::size_t first = out.size();
    arrivals.forEachBack(length, 0, [&](std::uint32_t token) { out.push_back(unpacked(token)); });
    std::reverse(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
}

} // namespace platform
