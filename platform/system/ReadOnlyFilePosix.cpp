/*
 * Owns one file descriptor from open to the destructor and reads through it with pread, which
 * leaves the descriptor's shared offset alone.
 */
#include "platform/system/ReadOnlyFile.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

std::unique_ptr<ReadOnlyFile> ReadOnlyFile::open(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return std::unique_ptr<ReadOnlyFile>(new ReadOnlyFile(fd));
}

ReadOnlyFile::~ReadOnlyFile() {
    ::close(fd_);
}

qint64 ReadOnlyFile::readAt(char* buffer, qint64 size, qint64 offset) const {
    for (;;) {
        const ssize_t got =
            ::pread(fd_, buffer, static_cast<size_t>(size), static_cast<off_t>(offset));
        // Only an interrupted read is tried again; a short count goes back as it is, so callers
        // must advance by the number returned.
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

} // namespace platform
