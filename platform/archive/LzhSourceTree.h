#pragma once

#include "platform/system/Result.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace platform {

// A file or folder to pack, with its archive name already in Shift_JIS. A folder has no file
// name: its own name is the last of `folders`, so it is stored as a folder entry (-lhd-) that
// readers recreate, empty or not.
struct LzhSourceFile {
    QString path;         // where it is read from
    QString relativePath; // for messages
    QByteArray fileName;
    std::vector<QByteArray> folders; // relative to the source folder, outermost first
    qint64 size = 0;
    std::uint32_t modifiedTime = 0; // Unix time
    bool isFolder = false;
};

// Everything under `folder`: at each level the files by name, then each sub-folder by name, as
// its folder entry followed by what it holds; `skip` is left out (the archive itself, when it
// lies inside the folder). Fails with a LzhPackFailure code and a message naming the file on the
// first one that cannot be packed.
Result<std::vector<LzhSourceFile>> lzhListSourceFiles(const QString& folder, const QString& skip);

// The largest file the readers accept: the sizes are 32-bit fields.
constexpr qint64 kLzhMaxFileSize = 0xFFFFFFFFLL;

} // namespace platform
