#include "platform/archive/LzhHuffman.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <utility>

namespace platform {

namespace {

// The largest -lh5- table has 510 symbols; the tree of that many leaves has twice as many nodes.
// Tables are built many times a block while blocks are weighed, so their scratch space lives on
// the stack rather than on the heap.
constexpr int kMostSymbols = 512;
constexpr int kMostNodes = 2 * kMostSymbols;

struct Leaf {
    std::uint32_t frequency;
    int symbol;
};

// By frequency, and among equal frequencies by symbol: the leaves come in symbol order, so a
// stable radix sort over the frequency's bytes does it in a few linear passes, where a general
// sort of a few hundred leaves for every table tried was a large share of the packing time.
// Returns the sorted leaves, which are in `leaves` or in `other`.
Leaf* sortByFrequency(Leaf* leaves, Leaf* other, int count) {
    std::uint32_t highest = 0;
    for (int i = 0; i < count; ++i)
        highest = std::max(highest, leaves[i].frequency);
    for (int shift = 0; shift < 32 && (highest >> shift) != 0; shift += 8) {
        std::array<int, 257> start{};
        for (int i = 0; i < count; ++i)
            ++start[((leaves[i].frequency >> shift) & 0xFF) + 1];
        for (std::size_t d = 1; d < start.size(); ++d)
            start[d] += start[d - 1];
        for (int i = 0; i < count; ++i)
            other[start[(leaves[i].frequency >> shift) & 0xFF]++] = leaves[i];
        std::swap(leaves, other);
    }
    return leaves;
}

} // namespace

void lzhCodeLengths(const std::uint32_t* frequencies, int symbolCount, int maxLength,
                    std::uint8_t* lengths) {
    assert(symbolCount <= kMostSymbols && maxLength < kMostSymbols);
    std::array<Leaf, kMostSymbols> unsorted;
    std::array<Leaf, kMostSymbols> spare;
    int m = 0;
    for (int s = 0; s < symbolCount; ++s) {
        lengths[s] = 0;
        if (frequencies[s] != 0)
            unsorted[static_cast<std::size_t>(m++)] = {frequencies[s], s};
    }
    if (m < 2)
        return;
    const Leaf* leaves = sortByFrequency(unsorted.data(), spare.data(), m);

    // Two-queue construction: leaves in order of weight, and internal nodes, which are made in
    // order of weight as well, so the two smallest are always at the heads of the queues.
    const int nodeCount = 2 * m - 1;
    std::array<std::uint64_t, kMostNodes> weight;
    std::array<int, kMostNodes> parent;
    for (int i = 0; i < m; ++i)
        weight[static_cast<std::size_t>(i)] = leaves[i].frequency;
    int nextLeaf = 0;
    int nextInternal = m;
    for (int made = m; made < nodeCount; ++made) {
        int picked[2];
        for (int& p : picked) {
            const bool leafLeft = nextLeaf < m;
            const bool internalLeft = nextInternal < made;
            if (leafLeft && (!internalLeft || weight[static_cast<std::size_t>(nextLeaf)] <=
                                                  weight[static_cast<std::size_t>(nextInternal)]))
                p = nextLeaf++;
            else
                p = nextInternal++;
        }
        weight[static_cast<std::size_t>(made)] = weight[static_cast<std::size_t>(picked[0])] +
                                                 weight[static_cast<std::size_t>(picked[1])];
        parent[static_cast<std::size_t>(picked[0])] = made;
        parent[static_cast<std::size_t>(picked[1])] = made;
    }
    std::array<int, kMostNodes> depth;
    depth[static_cast<std::size_t>(nodeCount - 1)] = 0;
    for (int node = nodeCount - 2; node >= 0; --node)
        depth[static_cast<std::size_t>(node)] =
            depth[static_cast<std::size_t>(parent[static_cast<std::size_t>(node)])] + 1;

    // Count the leaves per length, folding lengths beyond the limit back in: each step moves a
    // leaf one level down and hangs one overlong leaf beside it, until the code is complete.
    std::array<std::uint64_t, kMostSymbols + 1> count{};
    for (int i = 0; i < m; ++i)
        ++count[static_cast<std::size_t>(std::min(depth[static_cast<std::size_t>(i)], maxLength))];
    std::uint64_t kraft = 0;
    for (int len = 1; len <= maxLength; ++len)
        kraft += count[static_cast<std::size_t>(len)] << (maxLength - len);
    const std::uint64_t full = std::uint64_t{1} << maxLength;
    while (kraft > full) {
        int bits = maxLength - 1;
        while (count[static_cast<std::size_t>(bits)] == 0)
            --bits;
        --count[static_cast<std::size_t>(bits)];
        count[static_cast<std::size_t>(bits) + 1] += 2;
        --count[static_cast<std::size_t>(maxLength)];
        --kraft;
    }

    // Hand the lengths out again, the shortest to the most frequent symbols.
    int len = 1;
    for (int i = m - 1; i >= 0; --i) {
        while (count[static_cast<std::size_t>(len)] == 0)
            ++len;
        --count[static_cast<std::size_t>(len)];
        lengths[leaves[i].symbol] = static_cast<std::uint8_t>(len);
    }
}

void lzhCanonicalCodes(const std::uint8_t* lengths, int symbolCount, std::uint16_t* codes) {
    std::array<unsigned, 18> count{};
    for (int s = 0; s < symbolCount; ++s)
        ++count[lengths[s]];
    std::array<unsigned, 18> next{};
    for (int len = 1; len <= 16; ++len)
        next[static_cast<std::size_t>(len) + 1] =
            (next[static_cast<std::size_t>(len)] + count[static_cast<std::size_t>(len)]) << 1;
    for (int s = 0; s < symbolCount; ++s)
        codes[s] = lengths[s] == 0 ? 0 : static_cast<std::uint16_t>(next[lengths[s]]++);
}

} // namespace platform
