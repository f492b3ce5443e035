#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QWidget>

namespace platform {

// Names a control with the system's own name (for code and tests; what a person hears is its
// caption or the label in front of it) and puts it where the fixed layout says.
template <typename W> W* place(W* widget, const QString& name, QRect pixels) {
    widget->setObjectName(name);
    widget->setGeometry(pixels);
    return widget;
}

// The face the fixed layouts were drawn for, "ＭＳ Ｐゴシック"; IPA P Gothic stands in for it here.
inline QFont layoutFont(double points) {
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"),
                      QStringLiteral("IPAPゴシック"), QStringLiteral("Noto Sans CJK JP")});
    font.setPointSizeF(points);
    return font;
}

// A button whose caption is too wide for it shows the caption on two lines, which the layout's
// tall, narrow buttons ("添付資料" on a button two lines high) are made for. The
// accessible name keeps the caption whole.
inline void wrapCaptionToFit(QPushButton* button) {
    const QString caption = button->text();
    button->setAccessibleName(caption);
    const int room = button->width() - 6; // the frame and a little margin
    if (caption.size() < 2 || button->fontMetrics().horizontalAdvance(caption) <= room)
        return;
    const qsizetype half = (caption.size() + 1) / 2;
    button->setText(caption.left(half) + QLatin1Char('\n') + caption.mid(half));
}

// Moves a top-level window to the middle of the primary screen's available area.
inline void centreOnScreen(QWidget* window) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

} // namespace platform
