#include "platform/system/FileOpener.h"

#include "platform/system/ProcessSpawn.h"

#include <QDir>

namespace platform {

void DesktopFileOpener::open(const QString& path, const QString& workingDirectory) {
    // An absolute path can never be taken for an option of the opener, and a relative one
    // means a file in the working directory anyway.
    const QString absolute = QDir(workingDirectory).absoluteFilePath(path);
    startDetachedProgram(QStringLiteral("xdg-open"), {absolute}, workingDirectory);
}

} // namespace platform
