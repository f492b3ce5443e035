#pragma once

#include "platform/system/ComputerName.h"
#include "platform/system/Result.h"

#include <QString>

namespace reportmail {

// The two facts of the machine that each new report window captures when it opens: the folder
// the program runs from, which every folder of the report is relative to, and the computer name
// that the screen copy's file is named after.
struct StartFacts {
    QString StartDirectory;
    QString ComputerName;
};

StartFacts captureStartFacts(const platform::HostNameReader& hostName = platform::systemHostName);

// `path` made absolute against `startDirectory`, with "." and ".." resolved on the text alone:
// nothing needs to exist, and the result names the same folder the user sees in the path.
QString absolutePathName(const QString& startDirectory, const QString& path);

// The program's sibling folders ("TMP", "FIL", "HIS", "REP", "SAV") of the folder it runs from.
QString siblingFolder(const QString& startDirectory, const QString& name);
// The TMP folder beside the program's folder, where the report's archives, screen copy, send log
// and unsent messages go; made when it is missing, since a fresh working folder has none.
platform::Result<QString> madeTmpFolder(const QString& startDirectory);
// The folder that holds the program's folder and its siblings.
QString parentFolder(const QString& startDirectory);

} // namespace reportmail
