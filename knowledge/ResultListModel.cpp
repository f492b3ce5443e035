/*
 * Serves the result list's rows from two sources: entries in the search's index snapshot and
 * entries the list owns. Each row is one number in the positions vector, whose top bit tells the
 * source, and the readers go through ref() and branch on that bit. Adding a row or changing its
 * materials puts an entry into owned and points the row at it, so the shared snapshot is never
 * written.
 */
#include "ResultListModel.h"

namespace knowledge {

namespace {

// A list row has one line: show the text's line breaks as blanks.
QString oneLine(QString text) {
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    // The pair goes first so that "a\r\nb" becomes "a b" with one blank; the single characters
    // would leave two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

} // namespace

int ResultListModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.result.positions.size());
}

int ResultListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString ResultListModel::text(int row, int column) const {
    // The number 0x80000003 means owned[3], while 0x00000003 means position 3 in the snapshot.
    // ref() does not check the row, so callers must pass one that is listed.
    const std::uint32_t at = ref(row);
    if (at & OwnedRow) {
        const Entry& owned = rows_.owned[at & ~OwnedRow];
        switch (column) {
        case NumberColumn:
            return numberText(owned.連番);
        case QuestionColumn:
            return owned.質問;
        case AnswerColumn:
            return owned.回答;
        default:
            return owned.資料;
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
    // The edit role gets the text with its line breaks intact; display and tooltip get the
    // one-line form.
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

Entry ResultListModel::entry(int row) const {
    const std::uint32_t at = ref(row);
    if (at & OwnedRow)
        return rows_.owned[at & ~OwnedRow];
    return rows_.result.snapshot->entry(at);
}

// Reads the key alone, without building the whole entry as entry() does.
std::int64_t ResultListModel::key(int row) const {
    const std::uint32_t at = ref(row);
    if (at & OwnedRow)
        return rows_.owned[at & ~OwnedRow].連番;
    return rows_.result.snapshot->key(at);
}

ResultListModel::Rows ResultListModel::replaceAll(SearchResult result) {
    Rows rows;
    // Entries from a store without an index are the list's own rows.
    rows.owned = std::move(result.entries);
    result.entries = {};
    // Two entries get the numbers 0x80000000 and 0x80000001, placed after any snapshot hits
    // already in the result.
    for (std::size_t i = 0; i < rows.owned.size(); ++i)
        result.positions.push_back(static_cast<std::uint32_t>(i) | OwnedRow);
    rows.result = std::move(result);
    beginResetModel();
    // The new rows are complete before the reset begins, so only the swap happens inside it.
    // Afterwards the local variable holds the old rows, which go to the caller.
    std::swap(rows_, rows);
    endResetModel();
    return rows;
}

void ResultListModel::append(Entry entry) {
    // The row number is taken before anything is added, since beginInsertRows() must announce the
    // change while the old count still holds.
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
    // Only the reference goes; an owned entry stays in its vector until the next replaceAll().
    // Erasing it would shift the ones behind it, and a row holding 0x80000002 would then show the
    // wrong entry.
    rows_.result.positions.erase(rows_.result.positions.begin() + row);
    endRemoveRows();
}

void ResultListModel::setMaterials(int row, const QString& materials) {
    if (row < 0 || row >= rowCount())
        return;
    const std::uint32_t at = ref(row);
    if (at & OwnedRow) {
        rows_.owned[at & ~OwnedRow].資料 = materials;
    } else {
        // The row's own copy from here on: the snapshot's texts are shared and never change.
        Entry changed = rows_.result.snapshot->entry(at);
        changed.資料 = materials;
        // With two owned entries the copy becomes owned[2] and the row's number 0x80000002. The
        // row keeps its place in the list, so a change to one cell is all the view has to hear
        // about.
        rows_.owned.push_back(std::move(changed));
        rows_.result.positions[static_cast<std::size_t>(row)] =
            static_cast<std::uint32_t>(rows_.owned.size() - 1) | OwnedRow;
    }
    const QModelIndex cell = index(row, MaterialsColumn);
    Q_EMIT dataChanged(cell, cell);
}

} // namespace knowledge
