#pragma once

#include "platform/system/Result.h"

#include <QString>
#include <atomic>
#include <functional>

namespace platform {

struct LzhPackProgress {
    int filesDone = 0;
    int filesTotal = 0;
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
};

struct LzhPackOptions {
    // Threads that compress; 0 takes one per processor. The archive comes out the same for any
    // number.
    int threads = 0;
    // Called now and then on the thread that packs, never more often than about ten times a
    // second, and once more when everything is compressed.
    std::function<void(const LzhPackProgress&)> progress;
    // Set from any thread to stop the pack; it then fails with LzhPackFailure::Cancelled.
    const std::atomic<bool>* cancel = nullptr;
};

// The kinds of failure, in Error::code.
enum class LzhPackFailure {
    SourceMissing = 1,
    SourceUnreadable, // a file or folder that cannot be read, or that is not a plain file
    NameNotShiftJis,
    FileTooLarge,
    ArchiveUnreadable, // the archive to update is not an intact LZH archive
    WriteFailed,
    Cancelled,
};

// Packs every file of `sourceFolder` and of its sub-folders into the LZH archive `archivePath`,
// keeping their folders relative to `sourceFolder` (-lh5-, or -lh0- for a file that does not
// shrink; level-2 headers; names in Shift_JIS). Each sub-folder gets an entry of its own (-lhd-),
// so readers recreate empty folders too. When the archive exists, a member of the same name (file
// or folder) is replaced and the others are kept as they are. The new archive is written beside the
// old one and takes its place only when complete, so after a failure the old one is unchanged.
Status packFolderIntoLzh(const QString& archivePath, const QString& sourceFolder,
                         const LzhPackOptions& options = {});

} // namespace platform
