#include "knowledge/window/ListRowShading.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <optional>

namespace knowledge {

namespace {

// Shaping can draw a run narrower than its characters' own advances add up to (kerning,
// ligatures): the text is cut only where those advances exceed the space by an eighth, and
// Slack characters after that.
constexpr qsizetype Slack = 16;

// Marks, controls and format characters may take no width in a laid-out line; halves of a
// surrogate pair have no advance of their own.
bool mayTakeNoWidth(QChar c) {
    switch (c.category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Control:
    case QChar::Other_Format:
        return true;
    default:
        return c.isSurrogate();
    }
}

// The scripts the list mostly shows, whose characters are laid out side by side at their own
// advances, give or take kerning.
bool laidOutAtOwnAdvance(QChar c) {
    switch (c.script()) {
    case QChar::Script_Common:
    case QChar::Script_Latin:
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
        return !mayTakeNoWidth(c);
    default:
        return false;
    }
}

// The least width a character can take in a laid-out line: its own advance for the scripts
// above, none for marks and the like, and at least two pixels for any other character (no glyph
// of the list's font is narrower).
qreal leastAdvance(QChar c, const QFontMetricsF& metrics) {
    if (laidOutAtOwnAdvance(c))
        return metrics.horizontalAdvance(c);
    return mayTakeNoWidth(c) ? 0 : 2;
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

// A cell that shows nothing but its text, on one line, unelided: the only kind the list has.
bool isOneLineOfText(const QStyleOptionViewItem& cell) {
    const auto others = QStyleOptionViewItem::WrapText | QStyleOptionViewItem::HasCheckIndicator |
                        QStyleOptionViewItem::HasDecoration;
    return !(cell.features & others) && !(cell.state & QStyle::State_Editing) &&
           cell.textElideMode == Qt::ElideNone && !cell.text.isEmpty() &&
           !cell.text.contains(QChar::LineSeparator);
}

// Draws `text` where and as the common style draws an item's text: inside the focus frame's
// margins, in the text colour of the cell's state, aligned as the cell asks.
void drawOneLine(QPainter* painter, const QStyleOptionViewItem& cell, const QStyle& style) {
    const int margin = style.pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, cell.widget) + 1;
    const QRect space = cell.rect.adjusted(margin, 0, -margin, 0);
    QPalette::ColorGroup group =
        cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(cell.state & QStyle::State_Active))
        group = QPalette::Inactive;
    const bool selected = cell.state & QStyle::State_Selected;

    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(cell.direction);
    textOption.setAlignment(QStyle::visualAlignment(cell.direction, cell.displayAlignment));
    QTextLayout layout(cell.text, cell.font);
    layout.setTextOption(textOption);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(space.width());
    line.setPosition(QPointF(0, 0));
    layout.endLayout();

    // Placed on whole pixels, as the style places it.
    const int top = QStyle::alignedRect(Qt::LayoutDirectionAuto, cell.displayAlignment,
                                        layout.boundingRect().size().toSize(), space)
                        .top();

    painter->save();
    painter->setClipRect(cell.rect);
    painter->setPen(
        cell.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    layout.draw(painter, QPointF(space.left(), top));
    painter->restore();
}

// The focus frame of the current row's cell, where and as the common style draws it.
void drawFocusFrame(QPainter* painter, const QStyleOptionViewItem& cell, const QStyle& style) {
    QStyleOptionFocusRect frame;
    frame.QStyleOption::operator=(cell);
    frame.rect = style.subElementRect(QStyle::SE_ItemViewItemFocusRect, &cell, cell.widget);
    frame.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
    const QPalette::ColorGroup group =
        cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    frame.backgroundColor = cell.palette.color(
        group, cell.state & QStyle::State_Selected ? QPalette::Highlight : QPalette::Window);
    painter->save();
    painter->setClipRect(cell.rect);
    style.drawPrimitive(QStyle::PE_FrameFocusRect, &frame, painter, cell.widget);
    painter->restore();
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

std::optional<qreal> widestLaidOut(QStringView text, const QFont& font) {
    const QFontMetricsF metrics(font);
    qreal advance = 0;
    for (const QChar c : text) {
        if (!laidOutAtOwnAdvance(c))
            return std::nullopt;
        advance += metrics.horizontalAdvance(c);
    }
    // Kerning mostly draws a pair closer; the rare pair drawn apart is allowed for.
    return advance + advance / 64;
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
    if (!isOneLineOfText(cell)) {
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);
        return;
    }
    // The style lays a cell's text out three times (to place it, to see what fits, to draw it);
    // a list row is one line of text, laid out here once. The style draws the rest, in its
    // order: the background, the text, the focus frame.
    QStyleOptionViewItem background = cell;
    background.text.clear();
    background.features &= ~QStyleOptionViewItem::HasDisplay;
    background.state &= ~QStyle::State_HasFocus;
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, cell.widget);
    drawOneLine(painter, cell, *style);
    if (cell.state & QStyle::State_HasFocus)
        drawFocusFrame(painter, cell, *style);
}

} // namespace knowledge
