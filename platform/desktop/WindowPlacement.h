#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace platform {

// Where a window of `size` goes beside the window framed by `anchor` within the screen's
// `available` area: to its right, level with its top, or to its left when only that side has
// room. Where neither side has room it takes the side with more and stays on the screen, so it
// covers as little of the other window as the screen allows; on a tie the right side, which
// leaves the other window's left part (where lists begin) in sight.
QRect besideWithin(const QRect& anchor, const QSize& size, const QRect& available);

// Moves the top-level `window` beside `anchor` on the screen that shows `anchor`.
void placeBeside(QWidget& window, const QWidget& anchor);

} // namespace platform
