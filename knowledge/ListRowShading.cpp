#include "ListRowShading.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <algorithm>

namespace knowledge {

namespace {

// Shaping can draw a run narrower than its characters' own advances add up to (kerning,
// ligatures): the text is cut only where those advances exceed the space by an eighth, and
// Slack characters after that.
constexpr qsizetype Slack = 16;

// The least width a character can take in a laid-out line. For the scripts the list mostly
// shows, each character's own advance; marks, controls and format characters may take none; any
// other character at least two pixels (no glyph of the list's font is narrower).
qreal leastAdvance(QChar c, const QFontMetricsF& metrics) {
    switch (c.category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Control:
    case QChar::Other_Format:
        return 0;
    default:
        break;
    }
    if (c.isSurrogate())
        return 0;
    switch (c.script()) {
    case QChar::Script_Common:
    case QChar::Script_Latin:
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
        return metrics.horizontalAdvance(c);
    default:
        return 2;
    }
}

// A row shows one line, and the text beyond the cell's right edge or the viewport's is never
// seen. Answers run to hundreds of characters, and laying all of them out on every paint is
// most of what painting a large list costs; so only the characters that could be in sight are
// handed on.
void keepTextInSight(QStyleOptionViewItem* option) {
    const auto* view = qobject_cast<const QAbstractItemView*>(option->widget);
    if (!view)
        return;
    const int inSight =
        std::min(option->rect.width(), view->viewport()->width() - option->rect.left());
    option->text.truncate(charactersInSight(option->text, option->font, inSight));
}

} // namespace

qsizetype charactersInSight(QStringView text, const QFont& font, qreal width) {
    const QFontMetricsF metrics(font);
    const qreal enough = width + std::max<qreal>(width, 0) / 8;
    qreal advance = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        advance += leastAdvance(text[i], metrics);
        if (advance > enough)
            return std::min(text.size(), i + 1 + Slack);
    }
    return text.size();
}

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
