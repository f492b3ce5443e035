/*
 * Checks the rectangle that besideWithin gives a window of fixed size next to an anchor window
 * inside the available screen area. Each table row is compared as text, so a failure prints
 * readable coordinates.
 */
#include "platform/desktop/WindowPlacement.h"

#include <gtest/gtest.h>

namespace {

std::string text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
           "x" + std::to_string(r.height());
}

} // namespace

TEST(WindowPlacement, BesideTheOtherWindowOverlappingOnlyAsMuchAsTheScreenForces) {
    // The width of 554 decides the side. With the anchor at 400 to 1090 on a 1280 screen, 190 is
    // free on the right and 400 on the left, so the window goes left to x 0. With 295 free on both
    // sides it goes right, to 1280 - 554 = 726.
    const QSize report(554, 450);
    struct Case {
        const char* what;
        QRect anchor, available, expected;
    } cases[] = {
        {"room on the right: beside it there, tops level", QRect(100, 100, 690, 595),
         QRect(0, 0, 1920, 1080), QRect(790, 100, 554, 450)},
        {"room on the left only", QRect(1200, 100, 690, 595), QRect(0, 0, 1920, 1080),
         QRect(646, 100, 554, 450)},
        {"room on neither side: the side with more, against the screen's edge",
         QRect(400, 200, 690, 595), QRect(0, 0, 1280, 1024), QRect(0, 200, 554, 450)},
        {"equal room on both sides: the right, so the list's first columns stay in sight",
         QRect(295, 214, 690, 595), QRect(0, 0, 1280, 1024), QRect(726, 214, 554, 450)},
        {"a low window: raised into the screen", QRect(100, 700, 690, 595), QRect(0, 0, 1920, 1080),
         QRect(790, 630, 554, 450)},
        {"a panel takes the screen's left edge", QRect(300, 0, 690, 595), QRect(60, 0, 1220, 1024),
         QRect(726, 0, 554, 450)},
        {"a screen smaller than the window: its top left corner stays in sight",
         QRect(0, 0, 500, 400), QRect(0, 0, 400, 300), QRect(0, 0, 554, 450)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(text(platform::besideWithin(c.anchor, report, c.available)), text(c.expected));
    }
}
