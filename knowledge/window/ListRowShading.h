#pragma once

#include <QColor>
#include <QStyledItemDelegate>
#include <optional>

namespace knowledge {

// How many leading characters of a one-line `text` in `font` can show in `width` pixels: the
// text cut there is still at least as wide as `width`, or whole.
qsizetype charactersInSight(QStringView text, const QFont& font, qreal width);

// At least as wide as a one-line `text` laid out in `font`, without laying it out; nothing when
// the text holds characters whose shaping can make them wider than their own advances.
std::optional<qreal> widestLaidOut(QStringView text, const QFont& font);

// Shades the rows of the result list by position: the 1st, 3rd, 5th... row light yellow, the
// others white. Text colour and the selection's own colours are left to the style.
class ListRowShading final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QColor backgroundForRow(int row) {
        return row % 2 == 0 ? QColor(255, 255, 192) : QColor(255, 255, 255);
    }

    // Installs the shading on `view`; nothing else is shaded.
    static void install(class QAbstractItemView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace knowledge
