#pragma once

#include "platform/desktop/PortalScreenCapture.h"
#include "platform/desktop/ScreenCapture.h"

#include <QString>

namespace platform {

// What the program was told of the desktop session it runs in.
struct DesktopSession {
    QString sessionType;            // XDG_SESSION_TYPE ("x11", "wayland", ...), empty when unset
    bool hasWaylandDisplay = false; // WAYLAND_DISPLAY is set
};

enum class ScreenCaptureRoute {
    DisplayGrab, // Qt's grab of the display's root window
    Portal,      // the desktop portal's Screenshot interface
};

// The portal on Wayland, whether the program runs there natively (Qt's "wayland" platforms) or
// through XWayland, whose root window shows only the X11 programs' windows; the grab elsewhere.
ScreenCaptureRoute screenCaptureRoute(const QString& qtPlatformName, const DesktopSession& session);

// The screen copy of the session the program runs in: the display grab, or the portal where the
// grab cannot see the other programs' windows.
class SessionScreenCapture final : public ScreenCapture {
public:
    SessionScreenCapture(DesktopSession session, PortalCaptureSettings portal);
    Result<QImage> captureWholeScreen() override;

private:
    DesktopSession session_;
    QtScreenCapture displayGrab_;
    PortalScreenCapture portal_;
};

} // namespace platform
