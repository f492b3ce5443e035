#pragma once

#include "platform/desktop/ScreenCapture.h"

#include <QString>
#include <QStringList>

namespace platform {

// Why a portal capture failed, in Error::code.
enum class PortalCaptureFailure {
    NoSessionBus = 11, // the program reaches no D-Bus session bus
    NoPortal,          // nothing on the bus took the request (no portal, or it failed at once)
    Refused,           // the user or the desktop's policy declined
    PortalFailed,      // the portal answered that the screenshot failed
    NoAnswer,          // no answer in the time allowed
    UnreadablePicture, // the answer named no picture that could be read
};

struct PortalCaptureSettings {
    // A picture that the portal leaves under one of these folders is deleted once read; one it
    // saved anywhere else (the user's Pictures folder) is the user's and stays.
    QStringList temporaryFolders;
    // How long the desktop may take to answer, its permission dialog included.
    int answerTimeoutMs = 120'000;
};

// The screen copy through the XDG desktop portal (org.freedesktop.portal.Screenshot on the
// session bus): the one way a program may copy the screen of a Wayland desktop, which also
// shows the desktop's permission dialog where it has one. While the desktop answers, the windows
// keep painting; user input waits, so nothing can close the window that asked.
class PortalScreenCapture final : public ScreenCapture {
public:
    explicit PortalScreenCapture(PortalCaptureSettings settings);
    Result<QImage> captureWholeScreen() override;

private:
    PortalCaptureSettings settings_;
};

} // namespace platform
