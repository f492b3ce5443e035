#pragma once

#include "knowledge/Entry.h"
#include "knowledge/search/SearchMatching.h"
#include "knowledge/search/SubstringFinder.h"

#include <QFuture>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace knowledge {

// The texts of one stored entry as the engine hands them over: UTF-8, nullopt for NULL.
struct StoredTexts {
    std::int64_t key = 0;
    std::optional<std::string_view> question, answer, materials;
};

// One entry in its block: where its texts lie.
struct IndexSlot {
    static constexpr std::uint32_t Null = 0xFFFFFFFF;
    std::int64_t key = 0;
    std::uint32_t original = 0;                  // offset of the question in the originals
    std::uint32_t sizes[3] = {Null, Null, Null}; // question, answer, materials
    std::uint32_t folded = 0;                    // offset of the folded text
    std::uint32_t foldedSize = 0;

    // The joined text of a NULL question or answer is NULL, which no keyword matches.
    bool searchable() const { return sizes[0] != Null && sizes[1] != Null; }
};

// A run of entries in ascending key order, never changed once made: searches, lists and
// newer snapshots share it. `folded` holds each searchable entry's folded question, blank and
// answer followed by 0xFF, a byte that UTF-8 never holds, so that no keyword found in the
// whole block can run from one entry into the next.
struct IndexBlock {
    std::vector<IndexSlot> slots;
    std::string originals;
    std::string folded;
    ByteCounts foldedByteCounts{}; // of `folded`

    std::string_view foldedText(const IndexSlot& slot) const {
        return std::string_view(folded).substr(slot.folded, slot.foldedSize);
    }
    std::optional<std::string_view> original(const IndexSlot& slot, int field) const;
};

class IndexBlockBuilder;

// Every entry of the store at one moment, in ascending key order. Immutable: an edit makes a
// new snapshot that shares every block it does not touch.
class IndexSnapshot : public std::enable_shared_from_this<IndexSnapshot> {
public:
    enum Field { Question = 0, Answer = 1, Materials = 2 };

    IndexSnapshot(SearchMatching matching, std::vector<std::shared_ptr<const IndexBlock>> blocks);

    SearchMatching matching() const { return matching_; }
    std::uint32_t size() const { return firstPositions_.back(); }
    const std::vector<std::shared_ptr<const IndexBlock>>& blocks() const { return blocks_; }
    // The position of the first entry of block `block`.
    std::uint32_t firstPosition(std::size_t block) const { return firstPositions_[block]; }

    std::int64_t key(std::uint32_t position) const;
    // One text of an entry, converted for the screen; NULL reads as the empty text.
    QString text(std::uint32_t position, Field field) const;
    Entry entry(std::uint32_t position) const;

    // How often each byte occurs in the folded texts of all blocks.
    const ByteCounts& byteCounts() const { return byteCounts_; }
    // UTF-8 bytes of the stored texts, and bytes the snapshot holds in all.
    std::size_t textBytes() const;
    std::size_t memoryBytes() const;

    // The snapshot after an edit that this program committed.
    std::shared_ptr<const IndexSnapshot> withEntry(const StoredTexts& texts) const;
    std::shared_ptr<const IndexSnapshot> without(std::int64_t key) const;

private:
    std::pair<const IndexBlock*, const IndexSlot*> locate(std::uint32_t position) const;
    // The block whose keys cover `key`: the last that starts at or before it.
    std::size_t blockFor(std::int64_t key) const;
    std::shared_ptr<const IndexSnapshot>
    withBlockReplaced(std::size_t block, std::vector<std::shared_ptr<const IndexBlock>> by) const;

    SearchMatching matching_;
    std::vector<std::shared_ptr<const IndexBlock>> blocks_;
    std::vector<std::uint32_t> firstPositions_; // one more than blocks: the last is the size
    std::vector<std::int64_t> firstKeys_;
    ByteCounts byteCounts_{};
};

// Builds a snapshot from every row of the store in ascending key order. Given the snapshot it
// replaces, it keeps each block whose rows came back unchanged (and folds nothing for them), and
// folds only the entries that are new or changed; the folding runs on the worker threads while
// the rows are still being read.
class IndexLoader {
public:
    // Entries per block: small enough that an edit copies little, large enough that a search
    // hands out few pieces of work.
    static constexpr std::size_t BlockSize = 512;
    // Fewer entries when their texts are very long: offsets in a block are 32 bits.
    static constexpr std::size_t BlockBytes = std::size_t{256} << 20;

    IndexLoader(SearchMatching matching, std::shared_ptr<const IndexSnapshot> previous);
    ~IndexLoader();

    void add(const StoredTexts& row);
    std::shared_ptr<const IndexSnapshot> finish();

private:
    using Builder = IndexBlockBuilder;
    void closePreviousBlock();
    void emitBuilder();
    void materialise();

    const IndexBlock* previousBlock() const;
    bool inLastPreviousBlock() const;

    SearchMatching matching_;
    std::shared_ptr<const IndexSnapshot> previous_;
    std::size_t block_ = 0;   // the block of previous_ whose key range the rows are in
    std::size_t matched_ = 0; // its leading slots that came back unchanged, while builder_ is null
    std::size_t cursor_ = 0;  // its first slot not yet passed by the rows, once builder_ is made
    std::shared_ptr<Builder> builder_; // once the rows differ from the previous block
    std::vector<QFuture<std::shared_ptr<const IndexBlock>>> made_;
};

} // namespace knowledge
