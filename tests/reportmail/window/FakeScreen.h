#pragma once

#include "platform/desktop/Clipboard.h"
#include "platform/desktop/ScreenCapture.h"

#include <QImage>

namespace reportmailtest {

// A screen that shows a prepared picture (or none), and a clipboard that keeps what it is given.
struct FakeScreen final : platform::ScreenCapture {
    platform::Result<QImage> captureWholeScreen() override {
        ++captures;
        if (picture.isNull())
            return platform::Error{1, QStringLiteral("取り込める画面がありません")};
        return picture;
    }
    QImage picture;
    int captures = 0;
};

struct RecordingClipboard final : platform::Clipboard {
    platform::Status replaceWithImage(const QImage& image) override {
        held = image;
        return platform::success();
    }
    QImage held;
};

} // namespace reportmailtest
