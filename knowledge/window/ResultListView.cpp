#include "knowledge/window/ResultListView.h"

#include "knowledge/window/ListRowShading.h"

#include <QFontMetricsF>
#include <QHeaderView>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace knowledge {

namespace {

struct Candidate {
    int row;
    qreal widest;
};

} // namespace

int ResultListView::sizeHintForColumn(int column) const {
    // Finding the row at a point lays the rows out first.
    const QAbstractItemModel* list = model();
    const QModelIndex first = indexAt(QPoint(0, 0));
    if (!list || !first.isValid())
        return QTreeView::sizeHintForColumn(column);
    const QModelIndex last = indexAt(QPoint(0, viewport()->height() - 1));
    const int lastRow = last.isValid() ? last.row() : list->rowCount() - 1;

    QStyleOptionViewItem option;
    initViewItemOption(&option);
    std::vector<Candidate> candidates;
    for (int row = first.row(); row <= lastRow; ++row) {
        const QString text = list->index(row, column).data(Qt::DisplayRole).toString();
        candidates.push_back(
            {row,
             widestLaidOut(text, option.font).value_or(std::numeric_limits<qreal>::infinity())});
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.widest > b.widest; });

    // A cell is its text's width plus the style's margins, the same for every row: once they are
    // known, a row whose text cannot be wider than the widest cell's less them is passed over.
    int widest = -1;
    std::optional<qreal> margins;
    for (const Candidate& candidate : candidates) {
        if (margins && candidate.widest + *margins <= widest)
            break;
        const QModelIndex cell = list->index(candidate.row, column);
        const int width = itemDelegateForIndex(cell)->sizeHint(option, cell).width();
        if (!margins && std::isfinite(candidate.widest)) {
            const QString text = cell.data(Qt::DisplayRole).toString();
            // A pixel less, for the rounding of either width: too small a margin only means
            // measuring another row.
            margins = std::max<qreal>(
                0, width - std::ceil(QFontMetricsF(option.font).horizontalAdvance(text)) - 1);
        }
        widest = std::max(widest, width);
    }
    // The list's rows are all at the top level: the tree's column is indented only for the
    // decoration of a root.
    const int treeColumn = treePosition() >= 0 ? treePosition() : header()->logicalIndex(0);
    if (column == treeColumn && rootIsDecorated())
        widest += indentation();
    return widest;
}

} // namespace knowledge
