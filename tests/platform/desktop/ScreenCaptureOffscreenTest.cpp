// Screen capture and clipboard where no desktop is drawn (the offscreen platform the widget tests
// run on). The capture must fail there rather than hand back a window's buffer or an empty picture.
#include "ScreenTestPictures.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/ScreenCapture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

using platform::ScreenCaptureFailure;

namespace {

class QuadrantWidget : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        screentest::paintQuadrants(painter, rect());
    }
};

} // namespace

TEST(ScreenCaptureOffscreen, FailsWithAMessageEvenWhenAWindowCoversTheScreen) {
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "offscreen");
    // Qt's offscreen grab returns the buffer of a window that contains the asked area; such a
    // window must not pass for the screen.
    QuadrantWidget cover;
    cover.setGeometry(QGuiApplication::primaryScreen()->geometry());
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));

    platform::QtScreenCapture capture;
    const auto picture = capture.captureWholeScreen();

    ASSERT_FALSE(picture.ok());
    EXPECT_EQ(picture.error().code, static_cast<int>(ScreenCaptureFailure::NoDesktopPicture));
    EXPECT_TRUE(
        picture.error().message.startsWith(QStringLiteral("画面のコピーを取れませんでした。")))
        << picture.error().message.toStdString();
}

TEST(ScreenClipboard, ThePictureReplacesTheTextTheClipboardHeld) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("貼り付け前の文字"));
    ASSERT_TRUE(clipboard->mimeData()->hasText());
    const QImage image = screentest::quadrantImage(QSize(40, 30));

    platform::QtClipboard seam;
    const auto status = seam.replaceWithImage(image);

    ASSERT_TRUE(status.ok()) << status.error().message.toStdString();
    EXPECT_FALSE(clipboard->mimeData()->hasText());
    EXPECT_TRUE(clipboard->text().isEmpty());
    const QImage held = clipboard->image();
    EXPECT_EQ(held.size(), image.size());
    screentest::expectQuadrantColours(held, held.rect(), 0);
}

TEST(ScreenClipboard, ANullPictureIsRefusedAndTheClipboardKeepsWhatItHeld) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("そのまま"));

    platform::QtClipboard seam;
    const auto status = seam.replaceWithImage(QImage());

    ASSERT_FALSE(status.ok());
    EXPECT_EQ(clipboard->text(), QStringLiteral("そのまま"));
}
