#pragma once

#include "knowledge/Entry.h"
#include "knowledge/search/SearchResult.h"
#include "platform/system/Result.h"

#include <QAbstractTableModel>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace knowledge {

// The rows of the result list 一覧: column 0 the entry's 連番 as plain digits, then question,
// answer and the materials column that the list keeps out of sight. The rows are the working
// copy of the listed entries: the editing commands take the key and the materials from here.
// A row found by the local search refers to its entry in the index snapshot it was found in,
// whose texts never change, so it costs nothing until it is shown; only the rows in sight are
// converted for the screen. A row found on a server is its key until it comes in sight: then
// the entries of its batch of keys are read by key (through the fetcher) and kept.
class ResultListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NumberColumn = 0, QuestionColumn, AnswerColumn, MaterialsColumn, ColumnCount };

    // A server's hits are read a batch at a time, when one of them comes in sight.
    static constexpr std::size_t BatchSize = HitsReadTogether;

    // What a list holds: the search's hits, the entries read of a server's hits, and the
    // entries of rows added since or changed in the list.
    struct Rows {
        SearchResult result;
        std::unordered_map<std::int64_t, Entry> fetched;
        std::vector<Entry> owned;
    };

    // Reads the entries of `keys` for the batch `batch` of the list's `generation`, and hands
    // them to takeFetched() later, on this model's thread.
    using Fetcher =
        std::function<void(std::uint64_t generation, std::size_t batch, std::vector<std::int64_t>)>;

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The row's entry; nullopt for a server's hit whose entry has not been read yet.
    std::optional<Entry> entry(int row) const;
    std::int64_t key(int row) const;
    // Returns the rows that were listed, so the caller can free them where it costs nothing.
    Rows replaceAll(SearchResult result);
    void append(Entry entry);
    void remove(int row);
    void setMaterials(int row, const QString& materials);

    void setFetcher(Fetcher fetcher) { fetcher_ = std::move(fetcher); }
    // Asks for the entry of `row` before any other (the row the user chose).
    void fetchFirst(int row);
    // The entries read for a batch: each listed hit of it that is missing was deleted since
    // the search (entriesGone tells which; its row stays without texts until the list removes
    // it). A failure leaves the batch to be asked for again when it is next in sight.
    void takeFetched(std::uint64_t generation, std::size_t batch,
                     platform::Result<std::vector<Entry>> entries);

    // The row text: the key in plain decimal digits, "0" for zero.
    static QString numberText(std::int64_t key) { return QString::number(key); }

Q_SIGNALS:
    // The entries of a batch arrived (or could not be read: `failure` holds why).
    void entriesFetched(const std::optional<platform::Error>& failure);
    // The entries of these listed hits were deleted since the search.
    void entriesGone(const std::vector<std::int64_t>& keys);

private:
    // A row is a position in the result's snapshot or, with one of these bits set, an index of
    // owned or of the result's keys.
    static constexpr std::uint32_t OwnedRow = 0x80000000u;
    static constexpr std::uint32_t ServerRow = 0x40000000u;
    static constexpr std::uint32_t IndexBits = ~(OwnedRow | ServerRow);
    enum class BatchState : std::uint8_t { Unread, Wanted, Reading, Read };

    std::uint32_t ref(int row) const {
        return rows_.result.positions[static_cast<std::size_t>(row)];
    }
    const Entry* fetchedEntry(std::uint32_t at) const;
    QString text(int row, int column) const;
    // Queues the batch of a server row not read yet; `first` puts it before every other.
    void want(std::uint32_t at, bool first) const;
    void fetchNext() const;

    Rows rows_;
    Fetcher fetcher_;
    std::uint64_t generation_ = 0;
    // Batches are read one at a time, the most recently wanted first; a batch wanted long ago
    // (scrolled past) is dropped from the queue and asked for again when it comes back in sight.
    mutable std::vector<BatchState> batches_;
    mutable std::deque<std::size_t> wanted_; // the back is read next
    mutable std::optional<std::size_t> chosenBatch_;
    mutable bool reading_ = false;
};

} // namespace knowledge
