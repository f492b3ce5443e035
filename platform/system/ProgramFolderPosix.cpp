#include "platform/system/ProgramFolder.h"

#include <QFileInfo>

namespace platform {

QString programFolder() {
    // Linux names the executable the process runs, whatever path it was started by.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return self.exists() ? QFileInfo(self.symLinkTarget()).absolutePath() : QString();
}

} // namespace platform
