#include "platform/archive/LzhEncoder.h"

#include "platform/archive/LzhHuffman.h"

#include <algorithm>
#include <array>
#include <bit>

namespace platform {

namespace {

// Table sizes and field widths of -lh5- (LHA's "NC", "NT", "NP", "CBIT", "TBIT", "PBIT").
constexpr int kCodeSymbols = 256 + kLzhMaxMatch - kLzhMinMatch + 1; // literals and lengths: 510
constexpr int kLengthSymbols = 19;   // code-length alphabet: 3 zero-run codes and lengths 1..16
constexpr int kPositionSymbols = 14; // distance - 1 by its bit length, 0 to 13
constexpr int kCodeCountBits = 9;
constexpr int kLengthCountBits = 5;
constexpr int kPositionCountBits = 4;
constexpr int kMaxCodeLength = 16;
constexpr std::size_t kMaxBlockTokens = 65535; // the block size is a 16-bit field

// Block splitting looks at runs of this many tokens and never makes a block longer than
// kUnitsPerSpan of them.
constexpr std::size_t kUnitTokens = 1024;
constexpr std::size_t kUnitsPerSpan = kMaxBlockTokens / kUnitTokens;
constexpr std::uint64_t kMinSplitGain = 32; // bits; below this a split is not worth a table
constexpr std::size_t kSplitStride = 4;

int positionCode(unsigned position) {
    return position == 0 ? 0 : static_cast<int>(std::bit_width(position));
}

struct Histogram {
    std::array<std::uint32_t, kCodeSymbols> code{};
    std::array<std::uint32_t, kPositionSymbols> position{};

    void add(const LzhToken& t) {
        ++code[t.code];
        if (t.code >= 256)
            ++position[static_cast<std::size_t>(positionCode(t.position))];
    }
    void add(const Histogram& h) {
        for (std::size_t i = 0; i < code.size(); ++i)
            code[i] += h.code[i];
        for (std::size_t i = 0; i < position.size(); ++i)
            position[i] += h.position[i];
    }
    Histogram minus(const Histogram& h) const {
        Histogram r = *this;
        for (std::size_t i = 0; i < code.size(); ++i)
            r.code[i] -= h.code[i];
        for (std::size_t i = 0; i < position.size(); ++i)
            r.position[i] -= h.position[i];
        return r;
    }
};

template <std::size_t N> struct Table {
    std::array<std::uint8_t, N> lengths{};
    std::array<std::uint16_t, N> codes{};
    int single = -1; // the one symbol of a table sent without lengths, or -1

    // Without `withCodes` only the lengths are made, which is all that weighing a block needs.
    void build(const std::array<std::uint32_t, N>& frequencies, bool withCodes) {
        int used = 0;
        single = 0;
        for (std::size_t s = 0; s < N; ++s)
            if (frequencies[s] != 0) {
                ++used;
                single = static_cast<int>(s);
            }
        if (used >= 2) {
            single = -1;
            lzhCodeLengths(frequencies.data(), static_cast<int>(N), kMaxCodeLength, lengths.data());
            if (withCodes)
                lzhCanonicalCodes(lengths.data(), static_cast<int>(N), codes.data());
        } else {
            lengths.fill(0);
        }
    }

    template <typename Bits> void put(Bits& out, std::size_t symbol) const {
        out.put(codes[symbol], lengths[symbol]);
    }
};

struct BlockTables {
    Table<kCodeSymbols> code;
    Table<kLengthSymbols> length;
    Table<kPositionSymbols> position;

    BlockTables(const Histogram& h, bool withCodes) {
        code.build(h.code, withCodes);
        position.build(h.position, withCodes);
        if (code.single < 0)
            length.build(lengthFrequencies(), withCodes);
    }

    // The code lengths of the literal/length table are sent as symbols of a small table of their
    // own: 0 = one unused code, 1 = 3 to 18 unused codes (4 more bits), 2 = 20 or more
    // (9 more bits), k + 2 = code length k.
    template <typename Visit> void forEachLengthSymbol(Visit visit) const {
        int n = kCodeSymbols;
        while (n > 0 && code.lengths[static_cast<std::size_t>(n - 1)] == 0)
            --n;
        int i = 0;
        while (i < n) {
            const int k = code.lengths[static_cast<std::size_t>(i++)];
            if (k != 0) {
                visit(k + 2, 0, 0);
                continue;
            }
            int run = 1;
            while (i < n && code.lengths[static_cast<std::size_t>(i)] == 0) {
                ++i;
                ++run;
            }
            if (run <= 2) {
                for (int r = 0; r < run; ++r)
                    visit(0, 0, 0);
            } else if (run <= 18) {
                visit(1, static_cast<unsigned>(run - 3), 4);
            } else if (run == 19) {
                visit(0, 0, 0);
                visit(1, 15u, 4);
            } else {
                visit(2, static_cast<unsigned>(run - 20), kCodeCountBits);
            }
        }
    }

    std::array<std::uint32_t, kLengthSymbols> lengthFrequencies() const {
        std::array<std::uint32_t, kLengthSymbols> f{};
        forEachLengthSymbol(
            [&](int symbol, unsigned, int) { ++f[static_cast<std::size_t>(symbol)]; });
        return f;
    }
};

// A table of one of the small alphabets: the count of lengths sent, then each length in 3 bits,
// where 7 is continued in unary (one more 1 bit for each step above 7, then a 0); `special` is
// the entry after which 2 bits tell how many zero lengths follow (3 for the code-length table,
// none for the position table).
template <typename Bits, std::size_t N>
void putSmallTable(Bits& out, const Table<N>& table, int countBits, int special) {
    if (table.single >= 0) {
        out.put(0, countBits);
        out.put(static_cast<std::uint32_t>(table.single), countBits);
        return;
    }
    int n = static_cast<int>(N);
    while (n > 0 && table.lengths[static_cast<std::size_t>(n - 1)] == 0)
        --n;
    out.put(static_cast<std::uint32_t>(n), countBits);
    int i = 0;
    while (i < n) {
        const int k = table.lengths[static_cast<std::size_t>(i++)];
        if (k <= 6)
            out.put(static_cast<std::uint32_t>(k), 3);
        else
            out.put((1u << (k - 3)) - 2, k - 3); // k - 4 ones and a zero
        if (i == special) {
            while (i < 6 && table.lengths[static_cast<std::size_t>(i)] == 0)
                ++i;
            out.put(static_cast<std::uint32_t>(i - special), 2);
        }
    }
}

template <typename Bits> void putTables(Bits& out, const BlockTables& t) {
    if (t.code.single >= 0) {
        out.put(0, kLengthCountBits);
        out.put(0, kLengthCountBits);
        out.put(0, kCodeCountBits);
        out.put(static_cast<std::uint32_t>(t.code.single), kCodeCountBits);
    } else {
        putSmallTable(out, t.length, kLengthCountBits, 3);
        int n = kCodeSymbols;
        while (n > 0 && t.code.lengths[static_cast<std::size_t>(n - 1)] == 0)
            --n;
        out.put(static_cast<std::uint32_t>(n), kCodeCountBits);
        t.forEachLengthSymbol([&](int symbol, unsigned extra, int extraBits) {
            t.length.put(out, static_cast<std::size_t>(symbol));
            out.put(extra, extraBits);
        });
    }
    putSmallTable(out, t.position, kPositionCountBits, -1);
}

// Bits of a block with these statistics, leaving out the distance bits that follow position
// codes (they are the same however the tokens are split into blocks).
std::uint64_t blockCost(const Histogram& h) {
    const BlockTables t(h, false);
    LzhBitCounter counter;
    counter.put(0, 16);
    putTables(counter, t);
    std::uint64_t bits = counter.bitCount();
    for (std::size_t s = 0; s < h.code.size(); ++s)
        bits += std::uint64_t{h.code[s]} * t.code.lengths[s];
    for (std::size_t s = 0; s < h.position.size(); ++s)
        bits += std::uint64_t{h.position[s]} * t.position.lengths[s];
    return bits;
}

void putBlock(LzhBitWriter& out, std::span<const LzhToken> tokens) {
    Histogram h;
    for (const LzhToken& t : tokens)
        h.add(t);
    const BlockTables tables(h, true);
    out.put(static_cast<std::uint32_t>(tokens.size()), 16);
    putTables(out, tables);
    for (const LzhToken& t : tokens) {
        tables.code.put(out, t.code);
        if (t.code < 256)
            continue;
        const int p = positionCode(t.position);
        tables.position.put(out, static_cast<std::size_t>(p));
        if (p > 1)
            out.put(t.position - (1u << (p - 1)), p - 1);
    }
}

// Splits units [first, last) where two tables cost less than one, recursively, and writes the
// blocks in order.
void splitAndPut(LzhBitWriter& out, std::span<const LzhToken> tokens,
                 const std::vector<Histogram>& units, std::size_t first, std::size_t last) {
    const auto unitTokens = [&](std::size_t a, std::size_t b) {
        const std::size_t begin = a * kUnitTokens;
        const std::size_t end = std::min(b * kUnitTokens, tokens.size());
        return tokens.subspan(begin, end - begin);
    };
    if (last - first >= 2) {
        Histogram total;
        for (std::size_t u = first; u < last; ++u)
            total.add(units[u]);
        const std::uint64_t whole = blockCost(total);
        std::uint64_t best = whole;
        std::size_t bestSplit = 0;
        const auto weigh = [&](const Histogram& left, std::size_t m) {
            const std::uint64_t cost = blockCost(left) + blockCost(total.minus(left));
            if (cost < best) {
                best = cost;
                bestSplit = m;
            }
        };
        // Every kSplitStride-th cut first, then the ones beside the best of those: the cost of a
        // cut changes slowly from one unit to the next, and weighing a cut builds two tables.
        Histogram left;
        std::size_t leftEnd = first;
        for (std::size_t m = first + kSplitStride; m < last; m += kSplitStride) {
            while (leftEnd < m)
                left.add(units[leftEnd++]);
            weigh(left, m);
        }
        const std::size_t coarse = bestSplit != 0 ? bestSplit : first;
        const std::size_t from = std::max(first + 1, coarse + 1 - std::min(coarse, kSplitStride));
        const std::size_t to = std::min(last, coarse + kSplitStride);
        left = Histogram{};
        for (std::size_t u = first; u + 1 < from; ++u)
            left.add(units[u]);
        for (std::size_t m = from; m < to; ++m) {
            left.add(units[m - 1]);
            if (m != coarse)
                weigh(left, m);
        }
        if (bestSplit != 0 && whole - best >= kMinSplitGain) {
            splitAndPut(out, tokens, units, first, bestSplit);
            splitAndPut(out, tokens, units, bestSplit, last);
            return;
        }
    }
    putBlock(out, unitTokens(first, last));
}

} // namespace

LzhBitString lzhEncodeBlock(std::span<const LzhToken> tokens) {
    LzhBitWriter out;
    putBlock(out, tokens);
    return out.finish();
}

LzhBitString lzhEncode(const std::uint8_t* data, std::size_t historyLength, std::size_t length) {
    std::vector<LzhToken> tokens;
    tokens.reserve(length / 3 + 16);
    lzhParse(data, historyLength, length, tokens);

    const std::size_t unitCount = (tokens.size() + kUnitTokens - 1) / kUnitTokens;
    std::vector<Histogram> units(unitCount);
    for (std::size_t i = 0; i < tokens.size(); ++i)
        units[i / kUnitTokens].add(tokens[i]);

    // Data that does not shrink (compressed already) is stored in the end; weighing where to cut
    // its blocks would be time lost.
    Histogram whole;
    std::uint64_t distanceBits = 0;
    for (const Histogram& unit : units)
        whole.add(unit);
    for (std::size_t code = 1; code < whole.position.size(); ++code)
        distanceBits += std::uint64_t{whole.position[code]} * (code - 1);
    const bool shrinks = blockCost(whole) + distanceBits < std::uint64_t{length} * 8;

    LzhBitWriter out;
    const std::span<const LzhToken> all(tokens);
    for (std::size_t first = 0; first < unitCount; first += kUnitsPerSpan) {
        const std::size_t last = std::min(first + kUnitsPerSpan, unitCount);
        if (shrinks)
            splitAndPut(out, all, units, first, last);
        else
            putBlock(out,
                     all.subspan(first * kUnitTokens,
                                 std::min(last * kUnitTokens, all.size()) - first * kUnitTokens));
    }
    return out.finish();
}

} // namespace platform
