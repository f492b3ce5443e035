// The screen copy on a bare X server (Xvfb started for this program, no window manager, so a
// window asked to minimise stays on the screen): the copy shows what the report window covers,
// and the window comes back afterwards.
#include "FakeScreen.h"
#include "reportmail/window/ReportMailWindow.h"
#include "support/ScriptedPrompter.h"
#include "support/TestFolder.h"

#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Chosen as one flat colour so that a sampled pixel can be judged: it either is this blue or
// belongs to something lying over the backdrop.
const QColor BackdropColour(30, 150, 200);

class Backdrop final : public QWidget {
public:
    // Frameless, so that no border or title bar takes pixels away from the flat colour.
    Backdrop()
        : QWidget(nullptr, Qt::FramelessWindowHint) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), BackdropColour); }
};

// Compares red, green and blue one by one, limits included, and ignores alpha. With tolerance 12,
// (42, 138, 200) still counts as the backdrop's (30, 150, 200), while (43, 150, 200) does not.
bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Points spread over `area`, its corners' neighbourhood included.
std::vector<QPoint> samplesOf(const QRect& area) {
    // Seven steps each way give 49 points, and leaving out 0 and 8 keeps them off the edges. For
    // an area 800 wide starting at 100, x runs 200, 300 and so on to 800, inside the right edge at
    // 899.
    std::vector<QPoint> points;
    for (int i = 1; i < 8; ++i) {
        for (int j = 1; j < 8; ++j)
            points.emplace_back(area.left() + area.width() * i / 8,
                                area.top() + area.height() * j / 8);
    }
    return points;
}

} // namespace

TEST(ScreenCopyOnDisplay, TheCopyShowsTheScreenWithoutTheReportWindowWhichComesBack) {
    // Another platform plugin fails the test here instead of skipping it, because the checks below
    // need pixels that windows share on one display.
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb")
        << "run under xvfb-run with QT_QPA_PLATFORM=xcb";
    testsupport::TestFolder root;
    for (const char* name : {"EXE", "TMP"})
        ASSERT_TRUE(QDir(root.path()).mkpath(QString::fromUtf8(name)));
    testsupport::CurrentDirectoryGuard inExe(root.file(QStringLiteral("EXE")));

    Backdrop backdrop;
    // Covering the primary screen means that, wherever the report window is taken away, the
    // samples must show the backdrop's colour.
    backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));

    testsupport::ScriptedPrompter prompter;
    platform::QtScreenCapture screen;
    reportmailtest::RecordingClipboard clipboard;
    knowledge::StoreSettings store;
    store.folder = root.file(QStringLiteral("EXE"));
    reportmail::ReportMailWindow window({prompter,
                                         screen,
                                         clipboard,
                                         store,
                                         {},
                                         [] { return std::optional<QByteArray>("desk-pc"); },
                                         nullptr,
                                         nullptr});
    // Emptied here so that the check after the click sees only what the copy itself brought up.
    prompter.takeMessages(); // no settings file: the defaults stand
    window.move(100, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Taken before the copy and used twice: as the area to sample and as the place to which the
    // window must return.
    const QRect onScreen = window.frameGeometry();

    // The window is on the screen: a copy taken now shows it, not the backdrop.
    auto covered = [&](const QImage& picture) {
        // A single sample in the exact backdrop colour means the window is not fully in front.
        // Tolerance 0 is enough because this picture comes straight from the screen, without
        // JPEG's loss.
        for (const QPoint& p : samplesOf(onScreen)) {
            if (near(picture.pixelColor(p), BackdropColour, 0))
                return false;
        }
        return true;
    };
    // An exposed window may not have its pixels on the display yet, so the capture is repeated for
    // up to five seconds. Without this proof the later backdrop check could pass for a window that
    // had never covered anything.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto picture = screen.captureWholeScreen();
            return picture.ok() && covered(picture.value());
        },
        5000));

    auto* box = window.findChild<QCheckBox*>(QStringLiteral("画面"));
    ASSERT_NE(box, nullptr);
    // Clicks near the left edge, on the indicator, because a check box does not react to clicks in
    // the empty space beyond its label.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isCollecting(); }, 10000));
    EXPECT_TRUE(prompter.takeMessages().empty());

    const QString file =
        QDir(root.file(QStringLiteral("TMP"))).filePath(QStringLiteral("画面コピー_desk-pc.jpg"));
    const QImage copy = QImageReader(file).read();
    ASSERT_FALSE(copy.isNull()) << file.toStdString();
    EXPECT_EQ(copy.size(), QGuiApplication::primaryScreen()->geometry().size());
    // The same points that showed the window must now show what lay behind it. The tolerance of 12
    // leaves room for JPEG's rounding of the colours.
    for (const QPoint& p : samplesOf(onScreen))
        EXPECT_TRUE(near(copy.pixelColor(p), BackdropColour, 12))
            << "at " << p.x() << "," << p.y() << " the copy shows "
            << copy.pixelColor(p).name().toStdString();

    // Back where it was, in front of the backdrop.
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    EXPECT_EQ(window.frameGeometry(), onScreen);
    // Visibility and geometry are only Qt's view of the window, so a fresh capture has to show
    // that its pixels are in front again.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            auto picture = screen.captureWholeScreen();
            return picture.ok() && covered(picture.value());
        },
        5000));
}
