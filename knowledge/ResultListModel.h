#pragma once

#include "Entry.h"

#include <QAbstractTableModel>
#include <vector>

namespace knowledge {

// The rows of the result list 一覧: column 0 the entry's 連番 as plain digits, then question,
// answer and the materials column that the list keeps out of sight. The rows are the working
// copy of the listed entries: the editing commands take the key and the materials from here.
class ResultListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NumberColumn = 0, QuestionColumn, AnswerColumn, MaterialsColumn, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const Entry& entry(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
    // Returns the rows that were listed, so the caller can free them where it costs nothing.
    std::vector<Entry> replaceAll(std::vector<Entry> rows);
    void append(Entry entry);
    void remove(int row);
    void setMaterials(int row, const QString& materials);

    // The row text: the key in plain decimal digits, "0" for zero.
    static QString numberText(std::int64_t key) { return QString::number(key); }

private:
    std::vector<Entry> rows_;
};

} // namespace knowledge
