#include "ResultListModel.h"

namespace knowledge {

namespace {

// A list row has one line: show the text's line breaks as blanks.
QString oneLine(const QString& text) {
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return line;
}

} // namespace

int ResultListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ResultListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Entry& row = entry(index.row());
    const bool display = role == Qt::DisplayRole || role == Qt::ToolTipRole;
    if (!display && role != Qt::EditRole)
        return {};
    switch (index.column()) {
    case NumberColumn:
        return numberText(row.連番);
    case QuestionColumn:
        return display ? oneLine(row.質問) : row.質問;
    case AnswerColumn:
        return display ? oneLine(row.回答) : row.回答;
    case MaterialsColumn:
        return display ? oneLine(row.資料) : row.資料;
    default:
        return {};
    }
}

QVariant ResultListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QString headers[ColumnCount] = {QStringLiteral("№"), QStringLiteral("質問"),
                                                 QStringLiteral("回答"), QStringLiteral("資料")};
    return section >= 0 && section < ColumnCount ? QVariant(headers[section]) : QVariant();
}

std::vector<Entry> ResultListModel::replaceAll(std::vector<Entry> rows) {
    beginResetModel();
    std::swap(rows_, rows);
    endResetModel();
    return rows;
}

void ResultListModel::append(Entry entry) {
    const int row = rowCount();
    beginInsertRows({}, row, row);
    rows_.push_back(std::move(entry));
    endInsertRows();
}

void ResultListModel::remove(int row) {
    if (row < 0 || row >= rowCount())
        return;
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

void ResultListModel::setMaterials(int row, const QString& materials) {
    if (row < 0 || row >= rowCount())
        return;
    rows_[static_cast<std::size_t>(row)].資料 = materials;
    const QModelIndex cell = index(row, MaterialsColumn);
    Q_EMIT dataChanged(cell, cell);
}

} // namespace knowledge
