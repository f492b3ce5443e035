// A window prepared while the program waits is painted once where nobody sees it; what appears at
// the show must still be the window as it is then.
#include "platform/desktop/ShowPreparation.h"

#include <QBackingStore>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

class PlainColour : public QWidget {
public:
    QColor colour;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour); }
};

// The picture in the window's backing store, where the widgets paint before it is flushed.
QColor storedColour(QWidget& window) {
    QPaintDevice* device = window.backingStore()->paintDevice();
    if (device->devType() != QInternal::Image)
        return {};
    return static_cast<QImage*>(device)->pixelColor(10, 10);
}

QColor shownColour(QWidget& window) {
    // The offscreen platform's grab of a window is the picture it was last flushed with.
    return window.screen()->grabWindow(window.winId()).toImage().pixelColor(10, 10);
}

} // namespace

TEST(ShowPreparation, TheShowPaintsTheWindowAsItIsThenOverThePreparedPicture) {
    PlainColour window;
    window.resize(120, 80);
    window.colour = Qt::red;
    platform::prepareToShow(window);
    EXPECT_FALSE(window.isVisible());
    // The prepared picture is there, unseen, for the show to paint over.
    ASSERT_EQ(storedColour(window), QColor(Qt::red));

    // What the window learns after its preparation (its store, say) changes what it paints.
    window.colour = Qt::green;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownColour(window) != QColor(Qt::black); }));
    EXPECT_EQ(shownColour(window), QColor(Qt::green));
}
