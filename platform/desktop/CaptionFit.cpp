#include "platform/desktop/CaptionFit.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace platform {

namespace {

// One control in window coordinates, with the area its container lets it use.
struct Placed {
    QWidget* widget;
    QRect rect;
    QRect bounds;
};

bool isContainer(const QWidget* widget) {
    return widget->metaObject() == &QWidget::staticMetaObject;
}

bool isNamedControl(const QWidget* widget) {
    return !widget->isHidden() && !widget->objectName().isEmpty() &&
           !widget->objectName().startsWith(QLatin1String("qt_"));
}

// The named controls of the window and of its borderless frames.
std::vector<Placed> controlsOf(QWidget& window) {
    std::vector<Placed> placed;
    const QRect windowRect(QPoint(0, 0), window.size());
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!isNamedControl(child))
            continue;
        if (!isContainer(child)) {
            placed.push_back({child, child->geometry(), windowRect});
            continue;
        }
        const QRect frame = child->geometry().intersected(windowRect);
        for (QWidget* inner : child->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (isNamedControl(inner))
                placed.push_back(
                    {inner, inner->geometry().translated(child->geometry().topLeft()), frame});
        }
    }
    return placed;
}

QString captionOf(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    return {};
}

bool hasCaption(const QWidget* widget) {
    return qobject_cast<const QLabel*>(widget) != nullptr ||
           qobject_cast<const QAbstractButton*>(widget) != nullptr;
}

QSize textSize(const QWidget* widget) {
    return widget->fontMetrics().size(Qt::TextShowMnemonic, captionOf(widget));
}

bool isIndicatorButton(const QWidget* widget) {
    return qobject_cast<const QCheckBox*>(widget) != nullptr ||
           qobject_cast<const QRadioButton*>(widget) != nullptr;
}

// The part of a label's rectangle that its text is drawn in.
QRect labelTextRect(const QLabel* label, const QRect& rect) {
    const int inset = label->margin() + label->frameWidth();
    const QRect inside = rect.adjusted(inset, inset, -inset, -inset);
    return QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                               textSize(label).boundedTo(inside.size()), inside);
}

// What the caption needs: text, margins, and for check boxes and option buttons the indicator.
QSize captionNeed(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        const int inset = 2 * (label->margin() + label->frameWidth());
        return textSize(label) + QSize(inset, inset);
    }
    if (isIndicatorButton(widget))
        return widget->sizeHint(); // indicator, spacing, text and the focus frame's margins
    if (qobject_cast<const QPushButton*>(widget)) {
        const QStyle* style = widget->style();
        const int around = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, widget) +
                           2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, widget);
        return textSize(widget) + QSize(around, around);
    }
    return {};
}

// Labels and indicator buttons drop the room their caption leaves unused; what is drawn stays.
QRect trimmed(const Placed& control) {
    const QWidget* widget = control.widget;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        if (label->text().isEmpty())
            return control.rect; // its text comes later; only its height is known now
        const QRect text = labelTextRect(label, control.rect);
        const int inset = label->margin() + label->frameWidth();
        return text.adjusted(-inset, -inset, inset, inset) & control.rect;
    }
    if (isIndicatorButton(widget)) {
        QRect rect = control.rect;
        const int indicator = widget->style()->pixelMetric(qobject_cast<const QRadioButton*>(widget)
                                                               ? QStyle::PM_ExclusiveIndicatorHeight
                                                               : QStyle::PM_IndicatorHeight,
                                                           nullptr, widget);
        const int height = std::max(textSize(widget).height(), indicator);
        if (rect.height() > height)
            rect =
                QRect(rect.left(), rect.top() + (rect.height() - height) / 2, rect.width(), height);
        rect.setWidth(std::min(rect.width(), captionNeed(widget).width()));
        return rect;
    }
    return control.rect;
}

// One axis of a rectangle, so that widening and heightening share one rule.
struct Axis {
    bool horizontal;
    int start(const QRect& r) const { return horizontal ? r.left() : r.top(); }
    int length(const QRect& r) const { return horizontal ? r.width() : r.height(); }
    int end(const QRect& r) const { return start(r) + length(r); }
    // Whether two rectangles share some of the other axis.
    bool across(const QRect& a, const QRect& b) const {
        return horizontal ? a.top() < b.bottom() + 1 && b.top() < a.bottom() + 1
                          : a.left() < b.right() + 1 && b.left() < a.right() + 1;
    }
    QRect with(const QRect& r, int start, int length) const {
        return horizontal ? QRect(start, r.top(), length, r.height())
                          : QRect(r.left(), start, r.width(), length);
    }
};

// Two controls that overlap less along the other axis than along this one meet there: one
// lies above the other, say, and a row's pixel under a label is no reason to move it sideways.
bool overlapsMostlyAcross(Axis axis, const QRect& a, const QRect& b) {
    const QRect common = a & b;
    if (common.isEmpty())
        return false;
    return axis.horizontal ? common.width() > common.height() : common.height() > common.width();
}

// Grows `index` to `need` along `axis`: into free room after it, then before it; the window's
// edge moves out when it is what stops the control.
void grow(std::vector<Placed>& controls, std::size_t index, int need, Axis axis, QWidget& window) {
    Placed& control = controls[index];
    need = std::max(need, axis.length(control.rect));
    int low = axis.start(control.bounds);
    int high = axis.end(control.bounds);
    for (std::size_t other = 0; other < controls.size(); ++other) {
        const QRect& r = controls[other].rect;
        if (other == index || !axis.across(r, control.rect) ||
            overlapsMostlyAcross(axis, r, control.rect))
            continue;
        if (axis.start(r) > axis.start(control.rect))
            high = std::min(high, axis.start(r));
        else
            low = std::max(low, axis.end(r));
    }
    int start = std::max(axis.start(control.rect), low);
    if (start == axis.start(control.rect) && start + axis.length(control.rect) <= high &&
        axis.length(control.rect) >= need)
        return; // fits where it is
    if (start + need > high)
        start = std::max(low, high - need);
    const QRect windowRect(QPoint(0, 0), window.size());
    if (start + need > high && high == axis.end(windowRect) && control.bounds == windowRect) {
        high = start + need;
        if (axis.horizontal)
            window.setFixedWidth(high);
        else
            window.setFixedHeight(high);
        for (Placed& each : controls) {
            if (each.bounds == control.bounds)
                each.bounds = QRect(QPoint(0, 0), window.size());
        }
    }
    control.rect = axis.with(control.rect, start, std::min(need, high - start));
}

// A label whose text comes later keeps its width, but not under the control after it.
void endBeforeNextControl(std::vector<Placed>& controls, std::size_t index) {
    QRect& rect = controls[index].rect;
    const Axis horizontal{true};
    for (std::size_t other = 0; other < controls.size(); ++other) {
        const QRect& r = controls[other].rect;
        if (other != index && horizontal.across(r, rect) && r.left() > rect.left() &&
            r.left() < rect.left() + rect.width())
            rect.setWidth(r.left() - rect.left());
    }
}

} // namespace

void fitCaptions(QWidget& window) {
    std::vector<Placed> controls = controlsOf(window);
    for (Placed& control : controls) {
        if (hasCaption(control.widget))
            control.rect = trimmed(control);
    }
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const auto* label = qobject_cast<const QLabel*>(controls[i].widget);
        if (label && label->text().isEmpty())
            endBeforeNextControl(controls, i);
    }
    // Labels too low for their text first: a label that moves down out of its neighbour's row
    // leaves that row's room to the controls in it. Then left to right, so a control that grows
    // sees the room its neighbours left.
    std::vector<std::size_t> order(controls.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return controls[a].rect.top() < controls[b].rect.top();
    });
    for (const std::size_t i : order) {
        if (qobject_cast<const QLabel*>(controls[i].widget))
            grow(controls, i, captionNeed(controls[i].widget).height(), Axis{false}, window);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return controls[a].rect.left() < controls[b].rect.left();
    });
    for (const std::size_t i : order) {
        if (hasCaption(controls[i].widget))
            grow(controls, i, captionNeed(controls[i].widget).width(), Axis{true}, window);
    }
    for (const Placed& control : controls) {
        const QPoint parentOrigin = control.widget->parentWidget() == &window
                                        ? QPoint(0, 0)
                                        : control.widget->parentWidget()->geometry().topLeft();
        control.widget->setGeometry(control.rect.translated(-parentOrigin));
    }
}

} // namespace platform
