/*
 * Chooses between the portal and the display grab from Qt's platform name and the session's hints,
 * then passes the capture on and returns its result unchanged.
 */
#include "platform/desktop/SessionScreenCapture.h"

#include <QGuiApplication>

namespace platform {

ScreenCaptureRoute screenCaptureRoute(const QString& qtPlatformName,
                                      const DesktopSession& session) {
    // The prefix also covers variants such as "wayland-egl".
    if (qtPlatformName.startsWith(QLatin1String("wayland")))
        return ScreenCaptureRoute::Portal;
    const bool waylandSession =
        session.sessionType.compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0 ||
        session.hasWaylandDisplay;
    // Other platforms, such as "offscreen", go to the grab even in a Wayland session, and the grab
    // reports its own failure for them.
    if (qtPlatformName == QLatin1String("xcb") && waylandSession)
        return ScreenCaptureRoute::Portal;
    return ScreenCaptureRoute::DisplayGrab;
}

SessionScreenCapture::SessionScreenCapture(DesktopSession session, PortalCaptureSettings portal)
    : session_(std::move(session))
    , portal_(std::move(portal)) {}

Result<QImage> SessionScreenCapture::captureWholeScreen() {
    switch (screenCaptureRoute(QGuiApplication::platformName(), session_)) {
    case ScreenCaptureRoute::Portal:
        return portal_.captureWholeScreen();
    case ScreenCaptureRoute::DisplayGrab:
        break;
    }
    return displayGrab_.captureWholeScreen();
}

} // namespace platform
