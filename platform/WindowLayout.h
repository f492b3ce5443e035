#pragma once

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QWidget>

namespace platform {

// Names a control with the system's own name (also its accessible name, so tests and
// accessibility tools find it) and puts it where the fixed layout says.
template <typename W> W* place(W* widget, const QString& name, QRect pixels) {
    widget->setObjectName(name);
    widget->setAccessibleName(name);
    widget->setGeometry(pixels);
    return widget;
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
