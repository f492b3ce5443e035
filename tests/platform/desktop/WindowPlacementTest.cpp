/*
 * Runs a table of window positions through placeBesideMakingRoom and checks where the report lands
 * and how far the anchor window gives way. Each result is judged twice: against exact coordinates,
 * and against rules worked out from the result itself, such as no overlap. Which rules apply
 * depends on whether the two widths fit side by side; for the usual pair that takes 690 + 554 =
 * 1244 pixels.
 */
#include "platform/desktop/WindowPlacement.h"

#include <gtest/gtest.h>

namespace {

// Both sides are compared as strings so that a failure prints readable numbers: QRect(790, 100,
// 554, 450) becomes "790,100 554x450".
std::string text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
           "x" + std::to_string(r.height());
}

std::string text(const QPoint& p) {
    return std::to_string(p.x()) + "," + std::to_string(p.y());
}

// Where a window of `size` stands centred on `screen`, as each window first opens.
QRect centred(QSize size, const QRect& screen) {
    // Integer division drops the half pixel: a height of 595 on 1080 leaves 485, so the top is
    // 242.
    return QRect(QPoint(screen.left() + (screen.width() - size.width()) / 2,
                        screen.top() + (screen.height() - size.height()) / 2),
                 size);
}

} // namespace

// The knowledge window's frame (690 x 595) and the report window's (554 x 450) on common screens;
// the knowledge window's title bar and keyword row (30 pixels) and its command column (52 pixels
// from its right edge) stay in sight where the report window has to lie over it.
TEST(WindowPlacement, BesideTheOtherWindowMovingItAsideOrBelowItsKeywordRow) {
    const QSize knowledge(690, 595);
    const QSize report(554, 450);
    const platform::KeptInSight kept{30, 52};
    struct Case {
        const char* what;
        QRect available;
        QRect anchor;
        // Centred on 1600 pixels the anchor starts at 455. It must go to 1600 - 1244 = 356 for a
        // report on its right or to 554 for one on its left; both are 99 pixels away, and the
        // right side wins the tie. From 500 the moves are 144 and 54, so the left wins.
        QPoint anchorAfter;
        // When the report lies over the anchor, it ends where the command column starts: on 1024
        // pixels x is 167 + 690 - 52 - 554 = 251, and y is 86 + 30 = 116.
        QRect expected;
    } cases[] = {
        {"room on the right: beside it there, tops level", QRect(0, 0, 1920, 1080),
         QRect(QPoint(100, 100), knowledge), QPoint(100, 100), QRect(790, 100, 554, 450)},
        {"room on the left only", QRect(0, 0, 1920, 1080), QRect(QPoint(1200, 100), knowledge),
         QPoint(1200, 100), QRect(646, 100, 554, 450)},
        {"centred on 1920 pixels: room on the right as it stands", QRect(0, 0, 1920, 1080),
         centred(knowledge, QRect(0, 0, 1920, 1080)), QPoint(615, 242), QRect(1305, 242, 554, 450)},
        {"centred on 1600 pixels: moved left just enough, the report on its right",
         QRect(0, 0, 1600, 900), centred(knowledge, QRect(0, 0, 1600, 900)), QPoint(356, 152),
         QRect(1046, 152, 554, 450)},
        {"centred on 1366 pixels", QRect(0, 0, 1366, 768),
         centred(knowledge, QRect(0, 0, 1366, 768)), QPoint(122, 86), QRect(812, 86, 554, 450)},
        {"centred on 1280 pixels: just room for both", QRect(0, 0, 1280, 1024),
         centred(knowledge, QRect(0, 0, 1280, 1024)), QPoint(36, 214), QRect(726, 214, 554, 450)},
        {"moved by the user to the left: the smaller move puts the report on the left",
         QRect(0, 0, 1600, 900), QRect(QPoint(500, 100), knowledge), QPoint(554, 100),
         QRect(0, 100, 554, 450)},
        {"a panel takes the screen's left edge", QRect(60, 0, 1540, 900),
         centred(knowledge, QRect(0, 0, 1600, 900)), QPoint(356, 152), QRect(1046, 152, 554, 450)},
        {"a low window: the report raised into the screen", QRect(0, 0, 1920, 1080),
         QRect(QPoint(100, 700), knowledge), QPoint(100, 700), QRect(790, 630, 554, 450)},
        {"1024 pixels, too narrow for both: below the keyword row, left of the commands",
         QRect(0, 0, 1024, 768), centred(knowledge, QRect(0, 0, 1024, 768)), QPoint(167, 86),
         QRect(251, 116, 554, 450)},
        {"800 x 600", QRect(0, 0, 800, 600), centred(knowledge, QRect(0, 0, 800, 600)),
         QPoint(55, 2), QRect(139, 32, 554, 450)},
        {"800 x 480: the knowledge window moved up so the report fits below its row",
         QRect(0, 0, 800, 480), QRect(QPoint(55, 40), knowledge), QPoint(55, 0),
         QRect(139, 30, 554, 450)},
        {"a screen smaller than both: top left corners stay in sight", QRect(0, 0, 400, 300),
         QRect(0, 0, 500, 400), QPoint(0, 0), QRect(0, 30, 554, 450)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const platform::PairPlacement placed =
            platform::placeBesideMakingRoom(c.anchor, report, c.available, kept);
        EXPECT_EQ(text(placed.anchor), text(c.anchorAfter));
        EXPECT_EQ(text(placed.window), text(c.expected));

        const QRect anchorAfter(placed.anchor, c.anchor.size());
        if (c.available.width() >= c.anchor.width() + report.width()) {
            // Side by side, both whole on the screen.
            EXPECT_FALSE(placed.window.intersects(anchorAfter));
            EXPECT_TRUE(c.available.contains(placed.window));
            // An anchor that already hangs off the screen, like the one at y 700 on 1080 pixels,
            // is left at its height, so only one that was whole before must be whole after.
            if (c.available.contains(c.anchor)) {
                EXPECT_TRUE(c.available.contains(anchorAfter));
            }
        } else if (c.available.contains(anchorAfter)) {
            // Over it, but its keyword row and its commands stay uncovered.
            const QRect row(anchorAfter.topLeft(), QSize(anchorAfter.width(), kept.top));
            // QRect::right() is the last pixel inside, hence the + 1: with the anchor at 167 the
            // column starts at 805, and the report at 251 ends at 804.
            const QRect commands(anchorAfter.right() - kept.right + 1, anchorAfter.top(),
                                 kept.right, anchorAfter.height());
            EXPECT_FALSE(placed.window.intersects(row));
            EXPECT_FALSE(placed.window.intersects(commands));
        }
    }
}
