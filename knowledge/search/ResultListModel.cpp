/*
 * Serves the table from 32-bit row references, each leading to a snapshot entry, an owned entry or
 * a server key. Snapshot positions must stay below 0x40000000, or they would read as one of the
 * two flags. Painting drives the reading of server rows: text() meets an entry not yet read,
 * want() queues its batch, fetchNext() hands one batch to the fetcher, and takeFetched() stores
 * the answer, has the views repaint and starts the next. The generation number ties each answer to
 * the list it was asked for.
 */
#include "knowledge/search/ResultListModel.h"

#include <algorithm>

namespace knowledge {

namespace {

// A list row has one line: show the text's line breaks as blanks.
QString oneLine(QString text) {
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    // The pair goes first: replaced singly, its two characters would leave two blanks, so "a\r\nb"
    // becomes "a b".
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

// Batches wanted at once: a few screenfuls. Older wishes are the rows scrolled past.
constexpr std::size_t MostBatchesWanted = 8;

} // namespace

int ResultListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.result.positions.size());
}

int ResultListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// `at` must carry the ServerRow bit, since its low bits are taken as an index into the result's
// keys. Null means that the entry has not been read or that the read did not return it; want()
// tells the two apart by the batch's state.
const Entry* ResultListModel::fetchedEntry(std::uint32_t at) const {
    const auto found = rows_.fetched.find(rows_.result.keys[at & IndexBits]);
    return found == rows_.fetched.end() ? nullptr : &found->second;
}

QString ResultListModel::text(int row, int column) const {
    const std::uint32_t at = ref(row);
    if (at & (OwnedRow | ServerRow)) {
        const Entry* entry = (at & OwnedRow) ? &rows_.owned[at & IndexBits] : fetchedEntry(at);
        if (!entry) {
            // The number is the key, known without the entry.
            if (column == NumberColumn)
                return numberText(key(row));
            // The cell stays blank until takeFetched() reports the change and the view asks again.
            // For an entry that was gone when its batch was read, want() returns at once, so
            // repainting does not ask for it over and over.
            want(at, false);
            return QString();
        }
        switch (column) {
        case NumberColumn:
            return numberText(entry->連番);
        case QuestionColumn:
            return entry->質問;
        case AnswerColumn:
            return entry->回答;
        default:
            return entry->資料;
        }
    }
    const IndexSnapshot& snapshot = *rows_.result.snapshot;
    switch (column) {
    case NumberColumn:
        return numberText(snapshot.key(at));
    case QuestionColumn:
        return snapshot.text(at, IndexSnapshot::Question);
    case AnswerColumn:
        return snapshot.text(at, IndexSnapshot::Answer);
    default:
        return snapshot.text(at, IndexSnapshot::Materials);
    }
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return {};
    const bool display = role == Qt::DisplayRole || role == Qt::ToolTipRole;
    if (!display && role != Qt::EditRole)
        return {};
    // Reading a cell can start a fetch, even for a tooltip. The edit role gets the text with its
    // line breaks.
    QString cell = text(index.row(), index.column());
    return display ? oneLine(std::move(cell)) : cell;
}

QVariant ResultListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QString headers[ColumnCount] = {QStringLiteral("№"), QStringLiteral("質問"),
                                                 QStringLiteral("回答"), QStringLiteral("資料")};
    return section >= 0 && section < ColumnCount ? QVariant(headers[section]) : QVariant();
}

std::optional<Entry> ResultListModel::entry(int row) const {
    const std::uint32_t at = ref(row);
    if (at & OwnedRow)
        return rows_.owned[at & IndexBits];
    if (at & ServerRow) {
        if (const Entry* fetched = fetchedEntry(at))
            return *fetched;
        return std::nullopt;
    }
    return rows_.result.snapshot->entry(at);
}

std::int64_t ResultListModel::key(int row) const {
    const std::uint32_t at = ref(row);
    if (at & OwnedRow)
        return rows_.owned[at & IndexBits].連番;
    if (at & ServerRow)
        return rows_.result.keys[at & IndexBits];
    return rows_.result.snapshot->key(at);
}

ResultListModel::Rows ResultListModel::replaceAll(SearchResult result) {
    Rows rows;
    const std::size_t keys = result.keys.size();
    result.positions.reserve(result.positions.size() + keys);
    // Key rows follow the snapshot positions the result already holds; the key at index 5 becomes
    // 0x40000005.
    for (std::size_t i = 0; i < keys; ++i)
        result.positions.push_back(static_cast<std::uint32_t>(i) | ServerRow);
    for (Entry& entry : result.entries)
        rows.fetched.emplace(entry.連番, std::move(entry));
    result.entries = {};
    // Rounded up, so that a last, partly filled batch counts: 2 * BatchSize + 1 keys make three
    // batches, and no keys make none.
    std::vector<BatchState> batches((keys + BatchSize - 1) / BatchSize, BatchState::Unread);
    // The batches the search read along with the keys (an entry deleted in between is missing,
    // and its batch is read again when in sight).
    for (std::size_t batch = 0; batch < batches.size(); ++batch) {
        const std::size_t end = std::min(keys, (batch + 1) * BatchSize);
        bool read = true;
        for (std::size_t i = batch * BatchSize; i < end && read; ++i)
            read = rows.fetched.count(result.keys[i]) > 0;
        // The first incomplete batch ends the check, and the batches after it stay Unread.
        if (!read)
            break;
        batches[batch] = BatchState::Read;
    }
    rows.result = std::move(result);
    beginResetModel();
    // After the swap `rows` holds the old list, which is what gets returned. The batch states and
    // the queue are numbered by the old keys, so they must be replaced before the reset ends and
    // views ask for cells again.
    std::swap(rows_, rows);
    batches_ = std::move(batches);
    wanted_.clear();
    chosenBatch_.reset();
    // A batch still being read belongs to the list before: its entries are dropped.
    reading_ = false;
    ++generation_;
    endResetModel();
    return rows;
}

void ResultListModel::append(Entry entry) {
    const int row = rowCount();
    beginInsertRows({}, row, row);
    rows_.owned.push_back(std::move(entry));
    rows_.result.positions.push_back(static_cast<std::uint32_t>(rows_.owned.size() - 1) | OwnedRow);
    endInsertRows();
}

void ResultListModel::remove(int row) {
    if (row < 0 || row >= rowCount())
        return;
    beginRemoveRows({}, row, row);
    // Only the reference goes. The entry or key behind it stays where it is, because the other
    // rows refer to theirs by index and batches are cut from the keys by position.
    rows_.result.positions.erase(rows_.result.positions.begin() + row);
    endRemoveRows();
}

void ResultListModel::setMaterials(int row, const QString& materials) {
    if (row < 0 || row >= rowCount())
        return;
    const std::uint32_t at = ref(row);
    if (at & OwnedRow) {
        rows_.owned[at & IndexBits].資料 = materials;
    } else {
        // The row's own copy from here on: the snapshot's texts are shared and never change.
        std::optional<Entry> changed = entry(row);
        if (!changed)
            return;
        changed->資料 = materials;
        rows_.owned.push_back(std::move(*changed));
        // The row no longer looks at the fetched entries, so a later read of its batch cannot undo
        // the change.
        rows_.result.positions[static_cast<std::size_t>(row)] =
            static_cast<std::uint32_t>(rows_.owned.size() - 1) | OwnedRow;
    }
    const QModelIndex cell = index(row, MaterialsColumn);
    Q_EMIT dataChanged(cell, cell);
}

void ResultListModel::fetchFirst(int row) {
    if (row >= 0 && row < rowCount() && (ref(row) & ServerRow) && !fetchedEntry(ref(row)))
        want(ref(row), true);
}

void ResultListModel::want(std::uint32_t at, bool first) const {
    const std::size_t batch = (at & IndexBits) / BatchSize;
    BatchState& state = batches_[batch];
    if (state == BatchState::Read || state == BatchState::Reading)
        return;
    if (first) {
        // Read next, and never dropped from the queue.
        if (const auto queued = std::find(wanted_.begin(), wanted_.end(), batch);
            queued != wanted_.end())
            wanted_.erase(queued);
        chosenBatch_ = batch;
    } else if (state == BatchState::Unread) {
        wanted_.push_back(batch);
        // With eight batches queued, a ninth pushes out the one at the front. That one goes back
        // to Unread, since a batch left as Wanted would not be queued again when its rows are
        // painted.
        if (wanted_.size() > MostBatchesWanted) {
            batches_[wanted_.front()] = BatchState::Unread;
            wanted_.pop_front();
        }
    }
    // Must come before fetchNext(), which may pick this very batch and mark it Reading. A batch
    // already waiting keeps its place in the queue.
    state = BatchState::Wanted;
    fetchNext();
}

void ResultListModel::fetchNext() const {
    // Without a fetcher the wishes stay queued, and the next want() that gets this far tries
    // again.
    if (reading_ || (wanted_.empty() && !chosenBatch_) || !fetcher_)
        return;
    std::size_t batch = 0;
    if (chosenBatch_) {
        batch = *chosenBatch_;
        chosenBatch_.reset();
    } else {
        batch = wanted_.back();
        wanted_.pop_back();
    }
    batches_[batch] = BatchState::Reading;
    reading_ = true;
    const std::vector<std::int64_t>& keys = rows_.result.keys;
    const std::size_t end = std::min(keys.size(), (batch + 1) * BatchSize);
    fetcher_(
        generation_, batch,
        std::vector<std::int64_t>(keys.begin() + static_cast<std::ptrdiff_t>(batch * BatchSize),
                                  keys.begin() + static_cast<std::ptrdiff_t>(end)));
}

void ResultListModel::takeFetched(std::uint64_t generation, std::size_t batch,
                                  platform::Result<std::vector<Entry>> entries) {
    // reading_ is left alone here: replaceAll() has cleared it already, and by now it may stand
    // for a read of the new list.
    if (generation != generation_)
        return;
    reading_ = false;
    if (!entries) {
        // Unread lets the next painting of these rows queue the batch again; the other batches
        // waiting are still read.
        batches_[batch] = BatchState::Unread;
        Q_EMIT entriesFetched(entries.error());
        fetchNext();
        return;
    }
    for (Entry& entry : entries.value())
        rows_.fetched.insert_or_assign(entry.連番, std::move(entry));
    // The batch counts as read even when some of its keys brought no entry; those are reported
    // below and not asked for again.
    batches_[batch] = BatchState::Read;

    std::vector<std::int64_t> gone;
    const std::size_t first = batch * BatchSize;
    const std::size_t end = std::min(rows_.result.keys.size(), first + BatchSize);
    for (std::size_t i = first; i < end; ++i)
        if (rows_.fetched.count(rows_.result.keys[i]) == 0)
            gone.push_back(rows_.result.keys[i]);
    if (!gone.empty())
        Q_EMIT entriesGone(gone);
    // The count is taken after entriesGone, whose handlers may have removed rows, even the last
    // one. The whole table is reported because a key's index stops being its row number once rows
    // are removed.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
    Q_EMIT entriesFetched(std::nullopt);
    fetchNext();
}

} // namespace knowledge
