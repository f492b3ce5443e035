#pragma once

#include <QString>
#include <optional>

namespace platform {

// A lock that tells other programs a file is in use, held while the object lives: an
// open-file-description lock (Linux's F_OFD_SETLK) on the file's first byte. SQLite never locks
// that byte (its locks lie at 1 GiB), so a store in the file works as usual under it; and unlike
// a process's POSIX lock it is not dropped when SQLite closes its own descriptor of the file.
// Two descriptions conflict even within one process, as two programs' do.
class FileLock {
public:
    enum class Kind {
        Exclusive, // held while the file is being used
        Shared,    // held by one that only looks (and may remove it) while nobody uses it
    };

    // Takes the lock on the file at `path` without waiting. Nothing when another holds a lock
    // that conflicts, when the file cannot be opened (or is a symbolic link), or when `path` no
    // longer names the file once it is locked (it was removed or replaced meanwhile).
    static std::optional<FileLock> tryTake(const QString& path, Kind kind);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    explicit FileLock(int descriptor)
        : descriptor_(descriptor) {}
    int descriptor_ = -1;
};

} // namespace platform
