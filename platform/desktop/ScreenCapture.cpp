#include "platform/desktop/ScreenCapture.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace platform {

namespace {

Error failure(ScreenCaptureFailure kind, const QString& reason) {
    return Error{static_cast<int>(kind),
                 QStringLiteral("画面のコピーを取れませんでした。") + reason};
}

// Platforms that draw every window into its own buffer and never compose a desktop. Qt's grab of
// "the screen" there hands back one window's buffer when a window happens to cover the asked
// area, which is not a picture of the screen, so nothing from them counts as a screen copy.
bool rendersNoDesktop(const QString& platformName) {
    return platformName == QLatin1String("offscreen") || platformName == QLatin1String("minimal");
}

} // namespace

Result<QImage> QtScreenCapture::captureWholeScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return failure(ScreenCaptureFailure::NoScreen, QStringLiteral("画面が見つかりません。"));

    const QString platformName = QGuiApplication::platformName();
    if (rendersNoDesktop(platformName))
        return failure(
            ScreenCaptureFailure::NoDesktopPicture,
            QStringLiteral("この表示環境（%1）には写し取れる画面がありません。").arg(platformName));

    // Window 0 is the desktop itself; without a size the grab reaches to its far edges.
    const QPixmap pixmap = screen->grabWindow(0);
    QImage image = pixmap.toImage();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return failure(ScreenCaptureFailure::GrabFailed,
                       QStringLiteral("表示環境（%1）から画面の画像を受け取れませんでした。")
                           .arg(platformName));
    return image;
}

} // namespace platform
