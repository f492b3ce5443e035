#pragma once

#include "Entry.h"
#include "IndexSearch.h"

#include <QAbstractTableModel>
#include <vector>

namespace knowledge {

// The rows of the result list 一覧: column 0 the entry's 連番 as plain digits, then question,
// answer and the materials column that the list keeps out of sight. The rows are the working
// copy of the listed entries: the editing commands take the key and the materials from here.
// A row found by the search refers to its entry in the index snapshot it was found in, whose
// texts never change, so it costs nothing until it is shown; only the rows in sight are
// converted for the screen.
class ResultListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NumberColumn = 0, QuestionColumn, AnswerColumn, MaterialsColumn, ColumnCount };

    // What a list holds: the search's hits, and the entries of rows added since or changed in
    // the list.
    struct Rows {
        SearchResult result;
        std::vector<Entry> owned;
    };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    Entry entry(int row) const;
    std::int64_t key(int row) const;
    // Returns the rows that were listed, so the caller can free them where it costs nothing.
    Rows replaceAll(SearchResult result);
    void append(Entry entry);
    void remove(int row);
    void setMaterials(int row, const QString& materials);

    // The row text: the key in plain decimal digits, "0" for zero.
    static QString numberText(std::int64_t key) { return QString::number(key); }

private:
    // A row is a position in the result's snapshot or, with this bit set, an index of owned.
    static constexpr std::uint32_t OwnedRow = 0x80000000u;

    std::uint32_t ref(int row) const {
        return rows_.result.positions[static_cast<std::size_t>(row)];
    }
    QString text(int row, int column) const;

    Rows rows_;
};

} // namespace knowledge
