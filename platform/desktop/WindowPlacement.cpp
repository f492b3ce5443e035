/*
 * Puts a window next to another one without leaving the screen's available area. The geometry is
 * worked out on plain rectangles, apart from the code that looks up the screen and moves the
 * window.
 */
#include "platform/desktop/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace platform {

namespace {

// Keeps [start, start + length) inside [low, high); a span longer than the room starts at low,
// so the title bar stays in reach.
int clampSpan(int start, int length, int low, int high) {
    // In a room from 0 to 1080, a span of 300 starting at 900 moves back to 780.
    return std::max(low, std::min(start, high - length));
}

} // namespace

// Prefers the right side, and takes the left only when the right is too narrow and the left has
// more room. With 1920 pixels available, an anchor at 1000 that is 800 wide leaves 120 on the
// right, so a window 300 wide goes to 700.
QRect besideWithin(const QRect& anchor, const QSize& size, const QRect& available) {
    const int low = available.left();
    const int high = available.left() + available.width();
    const int roomRight = high - (anchor.left() + anchor.width());
    const int roomLeft = anchor.left() - low;
    const int left = roomRight >= size.width() || roomRight >= roomLeft
                         ? anchor.left() + anchor.width()
                         : anchor.left() - size.width();
    const int top = clampSpan(anchor.top(), size.height(), available.top(),
                              available.top() + available.height());
    return QRect(QPoint(clampSpan(left, size.width(), low, high), top), size);
}

void placeBeside(QWidget& window, const QWidget& anchor) {
    const QRect anchorFrame = anchor.frameGeometry();
    // No screen is found when the anchor's centre lies outside them all.
    const QScreen* screen = QGuiApplication::screenAt(anchorFrame.center());
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect frame =
        besideWithin(anchorFrame, window.frameGeometry().size(), screen->availableGeometry());
    window.move(frame.topLeft());
}

} // namespace platform
