#include "platform/desktop/ShowPreparation.h"

#include <QWidget>

namespace platform {

void prepareToShow(QWidget& window) {
    window.ensurePolished();
    // Makes the native window (on X11, the server's window with its properties) without
    // mapping it.
    window.winId();
}

} // namespace platform
