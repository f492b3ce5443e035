/*
 * Turns the keyword boxes into groups of patterns, where an entry is a hit if it matches every
 * pattern of at least one group. Each index block is evaluated by itself into a bit set, every
 * pattern of a group narrowing what the ones before it left. The snapshot overload runs the blocks
 * in parallel and joins their hits in block order.
 */
#include "knowledge/search/SearchCondition.h"

#include "knowledge/EntryText.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <bit>
#include <numeric>

namespace knowledge {

namespace {

// One bit per entry of a block.
class EntrySet {
public:
    // Rounded up to whole 64-bit words: 100 entries take two. intersect() and unite() expect both
    // sets to be made for the same size.
    explicit EntrySet(std::size_t size)
        : words_((size + 63) / 64, 0) {}

    void insert(std::size_t i) { words_[i / 64] |= std::uint64_t{1} << (i % 64); }
    bool contains(std::size_t i) const { return (words_[i / 64] >> (i % 64)) & 1u; }
    std::size_t count() const {
        std::size_t n = 0;
        for (const std::uint64_t word : words_)
            n += static_cast<std::size_t>(std::popcount(word));
        return n;
    }
    void intersect(const EntrySet& other) {
        for (std::size_t w = 0; w < words_.size(); ++w)
            words_[w] &= other.words_[w];
    }
    void unite(const EntrySet& other) {
        for (std::size_t w = 0; w < words_.size(); ++w)
            words_[w] |= other.words_[w];
    }
    template <typename F> void forEach(F f) const {
        for (std::size_t w = 0; w < words_.size(); ++w) {
            // `word & (word - 1)` clears the lowest set bit, so the indices come in ascending
            // order: 0b1010 gives 1, then 3.
            for (std::uint64_t word = words_[w]; word; word &= word - 1)
                f(w * 64 + static_cast<std::size_t>(std::countr_zero(word)));
        }
    }

private:
    std::vector<std::uint64_t> words_;
};

// For a plain literal, finding the anchor is the whole test; it relies on such a pattern having an
// anchor.
bool matchesEntry(const KeywordPattern& pattern, std::string_view folded) {
    if (pattern.isPlainLiteral())
        return pattern.anchor()->find(folded) != SubstringFinder::npos;
    return pattern.matches(folded);
}

// The entries of `block` that match `pattern`. With a few candidates left by the keywords before
// it, each candidate is looked at; otherwise the pattern's longest literal is searched for in
// the whole block at once, which is the fastest way through many bytes.
EntrySet matching(const IndexBlock& block, const KeywordPattern& pattern,
                  const EntrySet* candidates) {
    const std::size_t size = block.slots.size();
    EntrySet found(size);
    const SubstringFinder* anchor = pattern.anchor();
    // In a block of 1000 slots, 124 candidates are tested singly (992 < 1000), while 125 lead to
    // the scan of the whole block. A pattern without an anchor has nothing to scan for, so its
    // entries are tested singly too.
    if (!anchor || (candidates && candidates->count() * 8 < size)) {
        auto test = [&](std::size_t i) {
            const IndexSlot& slot = block.slots[i];
            if (slot.searchable() && matchesEntry(pattern, block.foldedText(slot)))
                found.insert(i);
        };
        if (candidates) {
            candidates->forEach(test);
        } else {
            for (std::size_t i = 0; i < size; ++i)
                test(i);
        }
        return found;
    }
    const std::string_view text(block.folded);
    std::size_t slot = 0;
    for (std::size_t at = anchor->find(text); at != SubstringFinder::npos;) {
        // Hits come in ascending order, so `slot` only moves forward. With texts at 0 (size 10)
        // and 11 (size 5), a hit at 12 passes slot 0, stops at slot 1, and the search resumes at
        // 17. The loop has no bound of its own: it needs slots in text order and every hit inside
        // one.
        while (block.slots[slot].folded + block.slots[slot].foldedSize <= at)
            ++slot;
        const IndexSlot& hit = block.slots[slot];
        if (pattern.isPlainLiteral() || pattern.matches(block.foldedText(hit)))
            found.insert(slot);
        // The entry is decided; go on after its separator.
        at = anchor->find(text, hit.folded + hit.foldedSize + 1);
    }
    // The scan looked at all entries, so those that earlier keywords ruled out are removed here.
    if (candidates)
        found.intersect(*candidates);
    return found;
}

} // namespace

SearchCondition::SearchCondition(const SearchInput& input, SearchMatching matching,
                                 const ByteCounts* counts) {
    bool opened = false;
    for (std::size_t box = 0; box < input.keywords.size(); ++box) {
        const QString& typed = input.keywords[box];
        if (typed.isEmpty())
            continue;
        KeywordPattern pattern(trimBlanks(typed), matching, counts);
        // AND binds tighter than OR: A AND B OR C gives {A, B} and {C}. Empty boxes are skipped
        // along with their own choice, so with the second of three boxes empty, the third box's
        // choice joins it to the first. `opened` also keeps box 0 from reading index -1.
        if (opened && input.andChosen[box - 1])
            groups_.back().push_back(std::move(pattern));
        else
            groups_.push_back({std::move(pattern)});
        opened = true;
    }
}

std::vector<std::uint32_t> SearchCondition::positionsIn(const IndexBlock& block,
                                                        std::uint32_t first) const {
    EntrySet hits(block.slots.size());
    for (const auto& group : groups_) {
        std::optional<EntrySet> all;
        for (const KeywordPattern& pattern : group) {
            all = matching(block, pattern, all ? &*all : nullptr);
            // Further keywords could only narrow an empty set. `all` is set after the loop because
            // the constructor makes no group without a pattern.
            if (all->count() == 0)
                break;
        }
        hits.unite(*all);
    }
    std::vector<std::uint32_t> positions;
    hits.forEach(
        [&](std::size_t i) { positions.push_back(first + static_cast<std::uint32_t>(i)); });
    return positions;
}

std::vector<std::uint32_t> SearchCondition::positionsIn(const IndexSnapshot& snapshot) const {
    std::vector<std::uint32_t> positions;
    if (groups_.empty()) {
        // No keyword: every entry, those with a NULL question or answer too.
        positions.resize(snapshot.size());
        std::iota(positions.begin(), positions.end(), 0u);
        return positions;
    }
    const auto& blocks = snapshot.blocks();
    std::vector<std::vector<std::uint32_t>> perBlock(blocks.size());
    std::vector<std::size_t> indices(blocks.size());
    std::iota(indices.begin(), indices.end(), std::size_t{0});
    // Each task writes only its own element of `perBlock`, sized beforehand, so no lock is needed.
    // The call returns when all blocks are done.
    QtConcurrent::blockingMap(QThreadPool::globalInstance(), indices, [&](std::size_t b) {
        perBlock[b] = positionsIn(*blocks[b], snapshot.firstPosition(b));
    });
    std::size_t total = 0;
    for (const auto& hits : perBlock)
        total += hits.size();
    positions.reserve(total);
    for (const auto& hits : perBlock)
        positions.insert(positions.end(), hits.begin(), hits.end());
    return positions;
}

} // namespace knowledge
