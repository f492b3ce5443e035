#pragma once

#include "platform/system/Result.h"

#include <QString>
#include <QStringList>

namespace app {

// The folders that sit beside the program's EXE folder.
QStringList siblingFolderNames();

// What decides where the program works, read at start as plain values.
struct WorkingFolderPlaces {
    QString startFolder;  // the current directory the program was started in
    QString dataHome;     // see dataHomeFrom
    QString sampleFolder; // files copied into a new personal working folder
};

// The XDG base directory rule: $XDG_DATA_HOME when it is an absolute path, else
// ~/.local/share (a relative or empty value is to be ignored).
QString dataHomeFrom(const QString& xdgDataHome, const QString& home);

// A working folder that someone has laid out: it holds the knowledge base or the report
// settings file, or it is named EXE with at least one of its sibling folders beside it.
bool isPreparedWorkingFolder(const QString& folder);

// The user's own working folder dataHome/kwib/EXE, with its sibling folders made when missing
// and each sample file copied when the folder lacks it, so a file the user edited is kept.
platform::Result<QString> preparePersonalWorkingFolder(const QString& dataHome,
                                                       const QString& sampleFolder);

// The folder --workdir names, made absolute; an error when it is no folder.
platform::Result<QString> requestedFolder(const QString& startFolder, const QString& requested);

// The folder to work in when none was requested: the start folder when it is prepared, else the
// personal folder.
platform::Result<QString> chooseWorkingFolder(const WorkingFolderPlaces& places);

} // namespace app
