// Screen capture on a real X server (Xvfb, started for this program by the test run): a window of
// known colours covers the screen, and the copy, its JPEG file and the clipboard must show it.
#include "ScreenTestPictures.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/JpegWriter.h"
#include "platform/desktop/ScreenCapture.h"
#include "support/TestFolder.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <memory>

namespace {

constexpr int kJpegTolerance = 12;

class QuadrantWidget : public QWidget {
public:
    QuadrantWidget()
        : QWidget(nullptr, Qt::FramelessWindowHint) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        screentest::paintQuadrants(painter, rect());
    }
};

// What another program gets from the clipboard: xclip asks this program's X selection for
// `target`. The event loop keeps running meanwhile, because it is this program that answers.
QByteArray pastedByAnotherProgram(const QString& target) {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                          QStringLiteral("-t"), target, QStringLiteral("-o")});
    EXPECT_TRUE(xclip.waitForStarted()) << "xclip is needed for this test";
    QElapsedTimer timer;
    timer.start();
    while (xclip.state() != QProcess::NotRunning && timer.elapsed() < 10000)
        QTest::qWait(20);
    EXPECT_EQ(xclip.state(), QProcess::NotRunning) << "xclip did not finish";
    if (xclip.state() != QProcess::NotRunning) {
        xclip.kill();
        xclip.waitForFinished();
    }
    EXPECT_EQ(xclip.exitCode(), 0) << xclip.readAllStandardError().toStdString();
    return xclip.readAllStandardOutput();
}

// Captures until `ready` holds for the picture or five seconds pass: the X server draws the
// window some time after Qt has sent it, and a fixed sleep would be either slow or flaky.
platform::Result<QImage> captureWhen(platform::ScreenCapture& capture,
                                     const std::function<bool(const QImage&)>& ready) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        auto picture = capture.captureWholeScreen();
        if (!picture.ok() || ready(*picture) || timer.elapsed() > 5000)
            return picture;
        QTest::qWait(50);
    }
}

class ScreenCaptureDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb")
            << "run under xvfb-run with QT_QPA_PLATFORM=xcb";
        screen_ = QGuiApplication::primaryScreen();
        ASSERT_NE(screen_, nullptr);
        cover_ = std::make_unique<QuadrantWidget>();
        cover_->setGeometry(screen_->geometry());
        cover_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(cover_.get()));
    }

    // The window's quadrants in the picture's pixels.
    QRect coverInPicture() const {
        const qreal ratio = screen_->devicePixelRatio();
        const QRect g = cover_->geometry();
        return QRect(qRound(g.x() * ratio), qRound(g.y() * ratio), qRound(g.width() * ratio),
                     qRound(g.height() * ratio));
    }

    platform::Result<QImage> captureCover() {
        const QRect area = coverInPicture();
        return captureWhen(capture_, [&](const QImage& picture) {
            return screentest::colourNear(picture, screentest::quadrants(area)[3].center(),
                                          screentest::kQuadrantColours[3], 0);
        });
    }

    QScreen* screen_ = nullptr;
    std::unique_ptr<QuadrantWidget> cover_;
    platform::QtScreenCapture capture_;
};

} // namespace

TEST_F(ScreenCaptureDisplay, ThePictureIsTheWholeScreenAsItLooks) {
    auto picture = captureCover();
    ASSERT_TRUE(picture.ok()) << picture.error().message.toStdString();

    const QSize screenPixels = screen_->virtualGeometry().size() * screen_->devicePixelRatio();
    EXPECT_EQ(picture->size(), screenPixels);
    EXPECT_EQ(picture->size(), QSize(1024, 768)); // the Xvfb screen this program is run on
    screentest::expectQuadrantColours(*picture, coverInPicture(), 0);

    // A copy shows the screen of its moment, not an earlier one: once the window is gone its
    // colours are gone from the copy too.
    cover_->hide();
    const QPoint centre = screentest::quadrants(coverInPicture())[0].center();
    auto after = captureWhen(capture_, [&](const QImage& p) {
        return !screentest::colourNear(p, centre, screentest::kQuadrantColours[0], 0);
    });
    ASSERT_TRUE(after.ok()) << after.error().message.toStdString();
    EXPECT_FALSE(screentest::colourNear(*after, centre, screentest::kQuadrantColours[0], 0));
}

TEST_F(ScreenCaptureDisplay, TheCopyWrittenAsJpegReadsBackWithTheScreensColours) {
    auto picture = captureCover();
    ASSERT_TRUE(picture.ok()) << picture.error().message.toStdString();
    testsupport::TestFolder folder;
    const QString path = folder.file(QStringLiteral("画面コピー_PC1.jpg"));

    const auto written = platform::writeJpegFile(path, *picture);
    ASSERT_TRUE(written.ok()) << written.error().message.toStdString();

    QImageReader reader(path);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(back.size(), picture->size());
    screentest::expectQuadrantColours(back, coverInPicture(), kJpegTolerance);
}

TEST_F(ScreenCaptureDisplay, TheClipboardHoldsTheCopyAndNotItsEarlierText) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("前に置いた文字"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard->mimeData()->hasText(); }, 5000));
    auto picture = captureCover();
    ASSERT_TRUE(picture.ok()) << picture.error().message.toStdString();

    platform::QtClipboard seam;
    const auto status = seam.replaceWithImage(*picture);

    ASSERT_TRUE(status.ok()) << status.error().message.toStdString();
    EXPECT_FALSE(clipboard->mimeData()->hasText());
    EXPECT_TRUE(clipboard->text().isEmpty());
    const QImage held = clipboard->image();
    EXPECT_EQ(held.size(), picture->size());
    screentest::expectQuadrantColours(held, coverInPicture(), 0);

    // The same seen from outside, as a paste into another program would see it.
    const QList<QByteArray> targets = pastedByAnotherProgram(QStringLiteral("TARGETS")).split('\n');
    EXPECT_TRUE(targets.contains("image/png"));
    for (const char* text : {"text/plain", "UTF8_STRING", "STRING", "TEXT"})
        EXPECT_FALSE(targets.contains(text)) << text;
    QImage pasted;
    ASSERT_TRUE(pasted.loadFromData(pastedByAnotherProgram(QStringLiteral("image/png")), "PNG"));
    EXPECT_EQ(pasted.size(), picture->size());
    screentest::expectQuadrantColours(pasted, coverInPicture(), 0);
}
