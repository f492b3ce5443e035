/*
 * Keeps the stored entries in memory as immutable blocks and makes new snapshots that share the
 * unchanged ones. IndexBlockBuilder gathers new rows and copies of existing entries, and its
 * finish() folds the new ones and yields a block; single-entry edits and IndexLoader both go
 * through it. The loader compares incoming rows with the previous snapshot and hands changed
 * blocks to the thread pool until its own finish() collects them. Builders keep raw pointers to
 * the blocks they copy from, so those blocks must outlive the builder's finish().
 */
#include "knowledge/search/IndexSnapshot.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace knowledge {

namespace {

constexpr char Separator = '\xFF';

// NULL and the empty text count as different, so an entry whose answer went from NULL to "" is
// seen as changed.
bool sameText(std::optional<std::string_view> a, std::optional<std::string_view> b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

QString toQString(std::optional<std::string_view> text) {
    if (!text)
        return QString();
    return QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size()));
}

} // namespace

// The texts lie end to end from slot.original, a NULL text taking no bytes. With original 100 and
// sizes {6, Null, 3}, the materials start at 106 and the answer is nullopt. The view points into
// the block and lives no longer than it.
std::optional<std::string_view> IndexBlock::original(const IndexSlot& slot, int field) const {
    std::uint32_t at = slot.original;
    for (int i = 0; i < field; ++i)
        at += slot.sizes[i] == IndexSlot::Null ? 0 : slot.sizes[i];
    if (slot.sizes[field] == IndexSlot::Null)
        return std::nullopt;
    return std::string_view(originals).substr(at, slot.sizes[field]);
}

// Collects the entries of one block; the folding of new and changed entries waits for
// finish(), so that it can run on another thread.
class IndexBlockBuilder {
public:
    explicit IndexBlockBuilder(SearchMatching matching)
        : matching_(matching) {}

    std::size_t size() const { return block_.slots.size(); }
    bool full() const {
        return size() >= IndexLoader::BlockSize ||
               block_.originals.size() >= IndexLoader::BlockBytes;
    }

    void add(const StoredTexts& row) {
        IndexSlot slot;
        slot.key = row.key;
        slot.original = static_cast<std::uint32_t>(block_.originals.size());
        // The order must match IndexSnapshot::Field, whose values index sizes.
        const std::optional<std::string_view> texts[3] = {row.question, row.answer, row.materials};
        for (int i = 0; i < 3; ++i) {
            if (texts[i]) {
                slot.sizes[i] = static_cast<std::uint32_t>(texts[i]->size());
                block_.originals.append(*texts[i]);
            }
        }
        block_.slots.push_back(slot);
        sources_.push_back(Source{});
    }

    // An entry that has not changed: its folded text is taken as it is.
    void copy(const IndexBlock& from, std::size_t index) {
        const IndexSlot& source = from.slots[index];
        IndexSlot slot = source;
        slot.original = static_cast<std::uint32_t>(block_.originals.size());
        // The texts are contiguous in the source block, so one append moves them together; the
        // sizes stay valid and only the offset changes.
        std::uint32_t length = 0;
        for (const std::uint32_t size : source.sizes)
            length += size == IndexSlot::Null ? 0 : size;
        block_.originals.append(std::string_view(from.originals).substr(source.original, length));
        block_.slots.push_back(slot);
        sources_.push_back(Source{&from, index});
    }

    // Moves the block out at the end, so a builder can be finished only once.
    std::shared_ptr<const IndexBlock> finish() {
        for (std::size_t i = 0; i < block_.slots.size(); ++i) {
            IndexSlot& slot = block_.slots[i];
            // Copied slots still hold the folded offsets of their old block, so both fields are
            // set anew. An entry that is not searchable keeps size 0 and adds neither text nor
            // separator.
            slot.folded = static_cast<std::uint32_t>(block_.folded.size());
            slot.foldedSize = 0;
            if (!slot.searchable())
                continue;
            if (const Source& source = sources_[i]; source.block) {
                block_.folded.append(source.block->foldedText(source.block->slots[source.index]));
            } else {
                std::string joined;
                const auto question = block_.original(slot, IndexSnapshot::Question);
                const auto answer = block_.original(slot, IndexSnapshot::Answer);
                joined.reserve(question->size() + 1 + answer->size());
                joined.append(*question).append(1, ' ').append(*answer);
                block_.folded.append(foldText(joined, matching_));
            }
            // The size leaves out the separator pushed next: an entry at offset 0 with 4 folded
            // bytes gets size 4, and the following one starts at 5.
            slot.foldedSize = static_cast<std::uint32_t>(block_.folded.size()) - slot.folded;
            block_.folded.push_back(Separator);
        }
        for (const char byte : block_.folded)
            ++block_.foldedByteCounts[static_cast<unsigned char>(byte)];
        block_.originals.shrink_to_fit();
        block_.folded.shrink_to_fit();
        block_.slots.shrink_to_fit();
        return std::make_shared<const IndexBlock>(std::move(block_));
    }

private:
    // Where a copied entry's folded text comes from; a null block marks an entry that finish() has
    // to fold itself.
    struct Source {
        const IndexBlock* block = nullptr;
        std::size_t index = 0;
    };
    SearchMatching matching_;
    IndexBlock block_;
    std::vector<Source> sources_;
};

// Empty blocks are dropped, since firstKeys_ needs a first entry from each block; an edit that
// removes a block's last entry relies on this. Blocks of 512 and 300 entries give firstPositions_
// {0, 512, 812}.
IndexSnapshot::IndexSnapshot(SearchMatching matching,
                             std::vector<std::shared_ptr<const IndexBlock>> blocks)
    : matching_(matching) {
    firstPositions_.push_back(0);
    for (auto& block : blocks) {
        if (block->slots.empty())
            continue;
        firstKeys_.push_back(block->slots.front().key);
        firstPositions_.push_back(firstPositions_.back() +
                                  static_cast<std::uint32_t>(block->slots.size()));
        for (std::size_t byte = 0; byte < byteCounts_.size(); ++byte)
            byteCounts_[byte] += block->foldedByteCounts[byte];
        blocks_.push_back(std::move(block));
    }
}

// With firstPositions_ {0, 512, 812}, position 600 finds 812 as the first greater value, steps
// back to block 1 and takes slot 88. A position equal to size() lands one block too far, and at()
// throws.
std::pair<const IndexBlock*, const IndexSlot*> IndexSnapshot::locate(std::uint32_t position) const {
    const auto after = std::upper_bound(firstPositions_.begin(), firstPositions_.end(), position);
    const auto block = static_cast<std::size_t>(after - firstPositions_.begin()) - 1;
    const IndexBlock* found = blocks_.at(block).get();
    return {found, &found->slots.at(position - firstPositions_[block])};
}

std::int64_t IndexSnapshot::key(std::uint32_t position) const {
    return locate(position).second->key;
}

QString IndexSnapshot::text(std::uint32_t position, Field field) const {
    const auto [block, slot] = locate(position);
    return toQString(block->original(*slot, field));
}

Entry IndexSnapshot::entry(std::uint32_t position) const {
    const auto [block, slot] = locate(position);
    return Entry{slot->key, toQString(block->original(*slot, Question)),
                 toQString(block->original(*slot, Answer)),
                 toQString(block->original(*slot, Materials))};
}

std::size_t IndexSnapshot::textBytes() const {
    std::size_t bytes = 0;
    for (const auto& block : blocks_)
        bytes += block->originals.size();
    return bytes;
}

// Blocks shared with other snapshots are counted in full, so a sum over several snapshots counts
// them more than once.
std::size_t IndexSnapshot::memoryBytes() const {
    std::size_t bytes = sizeof(*this) + blocks_.capacity() * sizeof(blocks_[0]) +
                        firstPositions_.capacity() * sizeof(std::uint32_t) +
                        firstKeys_.capacity() * sizeof(std::int64_t);
    for (const auto& block : blocks_)
        bytes += sizeof(IndexBlock) + block->slots.capacity() * sizeof(IndexSlot) +
                 block->originals.capacity() + block->folded.capacity();
    return bytes;
}

// With first keys {1, 600, 1500}, key 700 gives block 1. A key below the first one gives block 0,
// so a new smallest entry goes to the front of that block.
std::size_t IndexSnapshot::blockFor(std::int64_t key) const {
    const auto after = std::upper_bound(firstKeys_.begin(), firstKeys_.end(), key);
    return after == firstKeys_.begin() ? 0
                                       : static_cast<std::size_t>(after - firstKeys_.begin()) - 1;
}

std::shared_ptr<const IndexSnapshot>
IndexSnapshot::withBlockReplaced(std::size_t block,
                                 std::vector<std::shared_ptr<const IndexBlock>> by) const {
    std::vector<std::shared_ptr<const IndexBlock>> blocks;
    blocks.reserve(blocks_.size() + by.size());
    blocks.insert(blocks.end(), blocks_.begin(), blocks_.begin() + static_cast<long>(block));
    for (auto& made : by)
        blocks.push_back(std::move(made));
    // An empty snapshot has no block to replace, and skipping one would step beyond the end.
    if (block < blocks_.size())
        blocks.insert(blocks.end(), blocks_.begin() + static_cast<long>(block) + 1, blocks_.end());
    return std::make_shared<const IndexSnapshot>(matching_, std::move(blocks));
}

std::shared_ptr<const IndexSnapshot> IndexSnapshot::withEntry(const StoredTexts& texts) const {
    using Builder = IndexBlockBuilder;
    if (blocks_.empty()) {
        Builder builder(matching_);
        builder.add(texts);
        return withBlockReplaced(0, {builder.finish()});
    }
    const std::size_t index = blockFor(texts.key);
    const IndexBlock& block = *blocks_[index];
    // A block that grows past twice its size is split, so that edits keep copying little.
    const bool split = block.slots.size() + 1 >= 2 * IndexLoader::BlockSize;
    std::vector<std::shared_ptr<const IndexBlock>> made;
    auto builder = std::make_unique<Builder>(matching_);
    bool placed = false;
    for (std::size_t i = 0; i < block.slots.size(); ++i) {
        if (split && builder->size() == IndexLoader::BlockSize) {
            made.push_back(builder->finish());
            builder = std::make_unique<Builder>(matching_);
        }
        const std::int64_t key = block.slots[i].key;
        // The new entry goes in before the first slot whose key is not smaller. A slot with the
        // same key is the old version and is left out.
        if (!placed && key >= texts.key) {
            builder->add(texts);
            placed = true;
            if (key == texts.key)
                continue;
        }
        builder->copy(block, i);
    }
    if (!placed)
        builder->add(texts);
    made.push_back(builder->finish());
    return withBlockReplaced(index, std::move(made));
}

// An unknown key returns this same snapshot, not a copy. shared_from_this() needs the snapshot to
// be owned by a shared_ptr already.
std::shared_ptr<const IndexSnapshot> IndexSnapshot::without(std::int64_t key) const {
    if (blocks_.empty())
        return shared_from_this();
    const std::size_t index = blockFor(key);
    const IndexBlock& block = *blocks_[index];
    const auto found = std::find_if(block.slots.begin(), block.slots.end(),
                                    [key](const IndexSlot& slot) { return slot.key == key; });
    if (found == block.slots.end())
        return shared_from_this();
    IndexBlockBuilder builder(matching_);
    for (std::size_t i = 0; i < block.slots.size(); ++i) {
        if (&block.slots[i] != &*found)
            builder.copy(block, i);
    }
    return withBlockReplaced(index, {builder.finish()});
}

IndexLoader::IndexLoader(SearchMatching matching, std::shared_ptr<const IndexSnapshot> previous)
    : matching_(matching)
    , previous_(std::move(previous)) {
    // Folded text made under another matching cannot be reused, so everything is folded afresh.
    if (previous_ && previous_->matching() != matching_)
        previous_.reset();
}

// Workers may still read blocks of previous_ through raw pointers when the loader is dropped
// without finish(), so they are waited for before the members go.
IndexLoader::~IndexLoader() {
    for (auto& future : made_)
        future.waitForFinished();
}

const IndexBlock* IndexLoader::previousBlock() const {
    if (!previous_ || block_ >= previous_->blocks().size())
        return nullptr;
    return previous_->blocks()[block_].get();
}

bool IndexLoader::inLastPreviousBlock() const {
    return previous_ && block_ + 1 == previous_->blocks().size();
}

void IndexLoader::emitBuilder() {
    // A builder can be empty when the entries of a previous block are all gone, or just after a
    // full builder was emitted; no block is made then.
    if (!builder_ || builder_->size() == 0) {
        builder_.reset();
        return;
    }
    // Folding is the costly part of a block: it runs on the pool while the rows go on coming.
    made_.push_back(
        QtConcurrent::run(QThreadPool::globalInstance(),
                          [builder = std::move(builder_)] { return builder->finish(); }));
    builder_.reset();
}

// Switches from comparing to building at the first difference: the slots matched so far are
// copied, and the cursor stands on the first one not yet accounted for.
void IndexLoader::materialise() {
    builder_ = std::make_shared<Builder>(matching_);
    const IndexBlock* block = previousBlock();
    for (std::size_t i = 0; i < matched_; ++i)
        builder_->copy(*block, i);
    cursor_ = matched_;
}

void IndexLoader::closePreviousBlock() {
    const IndexBlock* block = previousBlock();
    // When every slot matched, the old block itself goes into the new snapshot. With no builder
    // and fewer matches, the slots after matched_ got no row, so only the matched ones are copied.
    if (!builder_ && matched_ == block->slots.size()) {
        made_.push_back(QtFuture::makeReadyFuture(previous_->blocks()[block_]));
    } else {
        if (!builder_)
            materialise();
        emitBuilder();
    }
    ++block_;
    matched_ = 0;
    cursor_ = 0;
}

void IndexLoader::add(const StoredTexts& row) {
    // Rows past the key range of the block being compared close it, and any blocks whose
    // entries are all gone.
    while (previousBlock() && !inLastPreviousBlock() &&
           row.key >= previous_->blocks()[block_ + 1]->slots.front().key)
        closePreviousBlock();

    const IndexBlock* block = previousBlock();
    if (!block) {
        if (!builder_)
            builder_ = std::make_shared<Builder>(matching_);
        builder_->add(row);
        if (builder_->full())
            emitBuilder();
        return;
    }
    auto same = [&](std::size_t index) {
        const IndexSlot& slot = block->slots[index];
        return slot.key == row.key &&
               sameText(block->original(slot, IndexSnapshot::Question), row.question) &&
               sameText(block->original(slot, IndexSnapshot::Answer), row.answer) &&
               sameText(block->original(slot, IndexSnapshot::Materials), row.materials);
    };
    if (!builder_) {
        if (matched_ < block->slots.size() && same(matched_)) {
            ++matched_;
            // The newest block came back whole: the rows after it are new entries.
            if (inLastPreviousBlock() && matched_ == block->slots.size())
                closePreviousBlock();
            return;
        }
        materialise();
    }
    // Slots passed here were either handled by an earlier row or are gone from the store. With
    // slots 5, 7 and 9 left and a row of key 9, the cursor skips 5 and 7, which are thereby
    // dropped.
    while (cursor_ < block->slots.size() && block->slots[cursor_].key < row.key)
        ++cursor_;
    if (cursor_ < block->slots.size() && same(cursor_))
        builder_->copy(*block, cursor_);
    else
        builder_->add(row);
    if (builder_->full()) {
        emitBuilder();
        // A new builder is made at once, because a null builder_ would mean that the rows still
        // match the block's leading slots, and materialise() would copy those a second time.
        builder_ = std::make_shared<Builder>(matching_);
    }
}

std::shared_ptr<const IndexSnapshot> IndexLoader::finish() {
    // Previous blocks that got no rows vanish here. The emitBuilder() after the loop takes up
    // entries added once the previous blocks had run out.
    while (previousBlock())
        closePreviousBlock();
    emitBuilder();
    std::vector<std::shared_ptr<const IndexBlock>> blocks;
    blocks.reserve(made_.size());
    // result() waits for the worker. The futures were pushed in key order, so the blocks come out
    // in that order whichever was folded first.
    for (auto& future : made_)
        blocks.push_back(future.result());
    made_.clear();
    return std::make_shared<const IndexSnapshot>(matching_, std::move(blocks));
}

} // namespace knowledge
