#pragma once

#include <QString>

namespace platform {

// The program's title: the caption of the knowledge window and of every message box that speaks
// for the program as a whole, and the name it gives itself to the desktop.
inline QString programTitle() {
    return QStringLiteral("Kwib");
}

} // namespace platform
