#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>

namespace platform {

// A file opened for reading at any offset: each read names its own position, so several
// threads may read one open file at once. It stays open as long as the object lives and is not
// passed on to programs this one starts.
class ReadOnlyFile {
public:
    // Opens `path` for reading from the start to the end (the system is told so); nothing when
    // it cannot be opened.
    static std::unique_ptr<ReadOnlyFile> open(const QString& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Reads up to `size` bytes at `offset` into `buffer`: the number read, 0 at the end, -1 on
    // an error.
    qint64 readAt(char* buffer, qint64 size, qint64 offset) const;

private:
    explicit ReadOnlyFile(int fd)
        : fd_(fd) {}
    int fd_;
};

} // namespace platform
