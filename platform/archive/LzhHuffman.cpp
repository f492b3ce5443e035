#include "platform/archive/LzhHuffman.h"

#include <algorithm>
#include <array>
#include <vector>

namespace platform {

namespace {

struct Leaf {
    std::uint32_t frequency;
    int symbol;
};

// By frequency, and among equal frequencies by symbol: the leaves come in symbol order, so a
// stable radix sort over the frequency's bytes does it in a few linear passes, where a general
// sort of a few hundred leaves for every table tried was a large share of the packing time.
void sortByFrequency(std::vector<Leaf>& leaves) {
    std::uint32_t highest = 0;
    for (const Leaf& leaf : leaves)
        highest = std::max(highest, leaf.frequency);
    std::vector<Leaf> other(leaves.size());
    for (int shift = 0; shift < 32 && (highest >> shift) != 0; shift += 8) {
        std::array<std::size_t, 257> start{};
        for (const Leaf& leaf : leaves)
            ++start[((leaf.frequency >> shift) & 0xFF) + 1];
        for (std::size_t d = 1; d < start.size(); ++d)
            start[d] += start[d - 1];
        for (const Leaf& leaf : leaves)
            other[start[(leaf.frequency >> shift) & 0xFF]++] = leaf;
        leaves.swap(other);
    }
}

} // namespace

void lzhCodeLengths(const std::uint32_t* frequencies, int symbolCount, int maxLength,
                    std::uint8_t* lengths) {
    std::vector<Leaf> leaves;
    leaves.reserve(static_cast<std::size_t>(symbolCount));
    for (int s = 0; s < symbolCount; ++s) {
        lengths[s] = 0;
        if (frequencies[s] != 0)
            leaves.push_back({frequencies[s], s});
    }
    const int m = static_cast<int>(leaves.size());
    if (m < 2)
        return;
    sortByFrequency(leaves);

    // Two-queue construction: leaves in order of weight, and internal nodes, which are made in
    // order of weight as well, so the two smallest are always at the heads of the queues.
    const int nodeCount = 2 * m - 1;
    std::vector<std::uint64_t> weight(static_cast<std::size_t>(nodeCount));
    std::vector<int> parent(static_cast<std::size_t>(nodeCount), -1);
    for (int i = 0; i < m; ++i)
        weight[static_cast<std::size_t>(i)] = leaves[static_cast<std::size_t>(i)].frequency;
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
    std::vector<int> depth(static_cast<std::size_t>(nodeCount), 0);
    for (int node = nodeCount - 2; node >= 0; --node)
        depth[static_cast<std::size_t>(node)] =
            depth[static_cast<std::size_t>(parent[static_cast<std::size_t>(node)])] + 1;

    // Count the leaves per length, folding lengths beyond the limit back in: each step moves a
    // leaf one level down and hangs one overlong leaf beside it, until the code is complete.
    std::vector<std::uint64_t> count(static_cast<std::size_t>(std::max(maxLength, m) + 1), 0);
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
        lengths[leaves[static_cast<std::size_t>(i)].symbol] = static_cast<std::uint8_t>(len);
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
