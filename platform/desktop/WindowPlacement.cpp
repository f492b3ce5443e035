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

int rightEdge(const QRect& r) {
    return r.left() + r.width();
}

int bottomEdge(const QRect& r) {
    return r.top() + r.height();
}

} // namespace

PairPlacement placeBesideMakingRoom(const QRect& anchor, const QSize& size, const QRect& available,
                                    const KeptInSight& kept) {
    const int low = available.left();
    const int high = rightEdge(available);
    const int w = size.width();
    const auto levelWith = [&](int anchorTop) {
        return clampSpan(anchorTop, size.height(), available.top(), bottomEdge(available));
    };
    const auto pair = [&](QPoint anchorAt, int left, int top) {
        return PairPlacement{anchorAt, QRect(QPoint(clampSpan(left, w, low, high), top), size)};
    };

    // Room beside it as the windows stand.
    if (high - rightEdge(anchor) >= w)
        return pair(anchor.topLeft(), rightEdge(anchor), levelWith(anchor.top()));
    if (anchor.left() - low >= w)
        return pair(anchor.topLeft(), anchor.left() - w, levelWith(anchor.top()));

    // Room for both once the anchor moves aside: the smaller move wins.
    if (available.width() >= anchor.width() + w) {
        const int leftForRight = high - w - anchor.width(); // the new window on the right
        const int leftForLeft = low + w;                    // the new window on the left
        const bool onTheRight = anchor.left() - leftForRight <= leftForLeft - anchor.left();
        const QPoint moved(onTheRight ? leftForRight : leftForLeft, anchor.top());
        return pair(moved,
                    onTheRight ? rightEdge(anchor.translated(moved - anchor.topLeft())) : low,
                    levelWith(anchor.top()));
    }

    // Over the anchor, below its top band and left of its right band. The anchor moves right
    // where the new window would otherwise start off the screen's left, and up where it would
    // run past the bottom, as far as the screen allows.
    const int shortOnTheLeft = low + w + kept.right - rightEdge(anchor);
    const int anchorLeft =
        std::max(anchor.left(), std::min(anchor.left() + shortOnTheLeft, high - anchor.width()));
    const int pastTheBottom = anchor.top() + kept.top + size.height() - bottomEdge(available);
    const int anchorTop =
        pastTheBottom > 0 ? std::max(available.top(), anchor.top() - pastTheBottom) : anchor.top();
    return pair(QPoint(anchorLeft, anchorTop), anchorLeft + anchor.width() - kept.right - w,
                anchorTop + kept.top);
}

void placeBesideMakingRoom(QWidget& window, QWidget& anchor, const KeptInSight& kept) {
    const QRect anchorFrame = anchor.frameGeometry();
    const QScreen* screen = QGuiApplication::screenAt(anchorFrame.center());
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QSize frameExtra = anchorFrame.size() - anchor.geometry().size();
    const PairPlacement placed = placeBesideMakingRoom(anchorFrame, window.size() + frameExtra,
                                                       screen->availableGeometry(), kept);
    if (placed.anchor != anchorFrame.topLeft())
        anchor.move(placed.anchor);
    window.move(placed.window.topLeft());
}

} // namespace platform
