#pragma once

#include "platform/system/Result.h"

#include <QImage>

namespace platform {

// The system clipboard, as far as the program writes to it. Callers hold it by this interface so
// that their tests can record what was put there without touching the desktop's clipboard.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Puts `image` on the clipboard in place of everything it held (text, files, an older
    // picture): afterwards a paste gives the picture and nothing else.
    virtual Status replaceWithImage(const QImage& image) = 0;
};

// The desktop's clipboard through Qt (on X11 the CLIPBOARD selection, owned by this program).
class QtClipboard final : public Clipboard {
public:
    Status replaceWithImage(const QImage& image) override;
};

} // namespace platform
