#pragma once

#include "platform/system/Result.h"

#include <QImage>

namespace platform {

// Why a capture failed, in Error::code.
enum class ScreenCaptureFailure {
    NoScreen = 1,     // the application has no screen at all
    NoDesktopPicture, // the display renders no desktop that could be copied (offscreen, minimal)
    GrabFailed,       // the display gave back no picture
};

// Takes a picture of the whole screen. Callers hold it by this interface so that their tests can
// hand in a capture that returns a prepared picture or a failure.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    // The desktop as it looks at this moment. On success the image is never null or empty.
    virtual Result<QImage> captureWholeScreen() = 0;
};

// Qt's grab of the primary screen's whole virtual desktop: on X11 the root window, which spans
// every monitor of the X screen, with everything drawn on it, in the screen's device pixels.
class QtScreenCapture final : public ScreenCapture {
public:
    Result<QImage> captureWholeScreen() override;
};

} // namespace platform
