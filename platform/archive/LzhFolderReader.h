#pragma once

#include "platform/system/Result.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace platform {

// One entry of a folder as the archiver needs it, read with as few calls to the system as it
// allows: a folder of thousands of small files is listed in a fraction of the time that packing
// them takes.
struct LzhFolderEntry {
    enum class Kind {
        File,         // a plain file, or a link to one
        Folder,       // a folder itself, not a link to one
        LinkedFolder, // a link to a folder
        Missing,      // a link that leads nowhere, or an entry gone while it was read
        Other,        // a pipe, a socket, a device
    };
    QString name;
    Kind kind = Kind::Other;
    std::int64_t size = 0;         // of a file
    std::int64_t modifiedTime = 0; // seconds since 1970, of a file or folder (a link's target)
};

// The entries of `folder` other than "." and "..", in no particular order; fails with the
// system's reason when the folder cannot be read.
Result<std::vector<LzhFolderEntry>> lzhReadFolder(const QString& folder);

} // namespace platform
