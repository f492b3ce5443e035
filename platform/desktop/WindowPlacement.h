#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace platform {

// What of a window must stay uncovered when another has to be laid over it: a band along its
// top (measured from its frame's top edge) and one along its right side (from its frame's right
// edge), in pixels.
struct KeptInSight {
    int top = 0;
    int right = 0;
};

// Where two windows go: the window that was there first (`anchor`, its frame) and the new one.
struct PairPlacement {
    QPoint anchor; // the anchor frame's top left corner: where it was, unless it had to move
    QRect window;  // the new window's frame
};

// Places a window of `size` beside the window framed by `anchor` within the screen's `available`
// area, tops level:
//  - to its right, or to its left, where the screen has room there as the windows stand;
//  - else, where the screen is wide enough for both, beside it after moving the anchor aside as
//    little as makes the room (to the right of it on a tie, so the anchor's left part, where
//    lists begin, keeps its place on the screen);
//  - else over the anchor, below its `kept` top band and left of its `kept` right band, the
//    anchor moved (right, or up) as far as that needs and the screen allows.
// Nothing leaves the screen that fits on it; a window larger than the screen keeps its top left
// corner in sight.
PairPlacement placeBesideMakingRoom(const QRect& anchor, const QSize& size, const QRect& available,
                                    const KeptInSight& kept);

// Moves the top-level `window`, not yet shown, beside `anchor` on the screen that shows `anchor`
// (placeBesideMakingRoom), moving `anchor` too where that makes the room. `window`'s frame is
// taken to be as thick as `anchor`'s, which the same window manager draws.
void placeBesideMakingRoom(QWidget& window, QWidget& anchor, const KeptInSight& kept);

} // namespace platform
