#include "ListRowShading.h"

#include <QAbstractItemView>
#include <QApplication>
#include <algorithm>

namespace knowledge {

namespace {

// A row shows one line, and the text beyond the viewport's right edge is never seen. Answers run
// to hundreds of characters, and laying all of them out on every paint is most of what painting
// a large list costs; so only as many characters are handed on as could possibly be in sight
// (no glyph of the list's font is narrower than two pixels).
void keepTextInSight(QStyleOptionViewItem* option) {
    const auto* view = qobject_cast<const QAbstractItemView*>(option->widget);
    if (!view)
        return;
    const int inSight = view->viewport()->width() - option->rect.left();
    const qsizetype most = std::max(0, inSight) / 2 + 16;
    if (option->text.size() > most)
        option->text.truncate(most);
}

} // namespace

void ListRowShading::install(QAbstractItemView* view) {
    view->setItemDelegate(new ListRowShading(view));
}

void ListRowShading::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->backgroundBrush = backgroundForRow(index.row());
}

void ListRowShading::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    // As QStyledItemDelegate paints, with the text cut to what can be in sight; size hints still
    // measure the whole text, so auto-sized columns fit their contents.
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    keepTextInSight(&cell);
    const QStyle* style = cell.widget ? cell.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);
}

} // namespace knowledge
