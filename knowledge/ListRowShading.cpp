#include "ListRowShading.h"

#include <QAbstractItemView>

namespace knowledge {

void ListRowShading::install(QAbstractItemView* view) {
    view->setItemDelegate(new ListRowShading(view));
}

void ListRowShading::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->backgroundBrush = backgroundForRow(index.row());
}

} // namespace knowledge
