/*
 * Takes a lock on an existing file without waiting and holds it for as long as an object owns the
 * descriptor. Opening, locking and checking the path follow in that order, and the first step to
 * fail gives an empty result. A move hands the descriptor on and leaves -1 behind, which the
 * destructor skips.
 */
#include "platform/system/FileLock.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

std::optional<FileLock> FileLock::tryTake(const QString& path, Kind kind) {
    const QByteArray name = QFile::encodeName(path);
    const bool exclusive = kind == Kind::Exclusive;
    const int descriptor =
        ::open(name.constData(), (exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return std::nullopt;
    FileLock lock(descriptor);
    // Zeroing the struct also clears l_pid, which F_OFD_SETLK requires to be 0.
    struct flock range {};
    range.l_type = exclusive ? F_WRLCK : F_RDLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    if (::fcntl(descriptor, F_OFD_SETLK, &range) != 0)
        return std::nullopt;
    // The path may have been deleted or replaced between the open and the lock. A lock on the old
    // inode would not exclude a process that opens the path afresh, so device and inode must still
    // match.
    struct stat opened {};
    struct stat named {};
    if (::fstat(descriptor, &opened) != 0 || ::lstat(name.constData(), &named) != 0 ||
        opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
        return std::nullopt;
    return lock;
}

FileLock::FileLock(FileLock&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

// Closing the only descriptor of the open file description releases its lock.
FileLock::~FileLock() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

} // namespace platform
