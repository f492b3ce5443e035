/*
 * Appends with plain POSIX calls in the order open, write, close, and turns a failure into an
 * Error whose code is an errno value. Open and write are repeated when a signal interrupts them,
 * but a short write is not continued, since the rest could land after another program's bytes.
 */
#include "platform/system/AppendFile.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

Error appendError(const QString& path, const QString& what, int errorNumber) {
    return Error{
        errorNumber,
        QStringLiteral("ファイル「%1」に%2: %3").arg(path, what, qt_error_string(errorNumber))};
}

} // namespace

Status appendToFile(const QString& path, const QByteArray& bytes) {
    const QByteArray nativePath = QFile::encodeName(path);
    int descriptor = -1;
    do {
        descriptor =
            ::open(nativePath.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return appendError(path, QStringLiteral("追記できません"), errno);

    ssize_t written = -1;
    do {
        written = ::write(descriptor, bytes.constData(), static_cast<size_t>(bytes.size()));
    } while (written < 0 && errno == EINTR);
    // Saved first because close() may overwrite errno; the result is checked only after closing,
    // so a failed write does not leak the descriptor.
    const int writeErrno = errno;

    // close() reports errors that a network file system only notices at the end.
    const int closed = ::close(descriptor);
    const int closeErrno = errno;

    if (written < 0)
        return appendError(path, QStringLiteral("書き込めません"), writeErrno);
    // If 60 of 100 bytes were written, those 60 stay in the file.
    if (written != bytes.size())
        return Error{ENOSPC,
                     QStringLiteral("ファイル「%1」に最後まで書き込めません（%2 バイトのうち %3 "
                                    "バイト）。空き容量を確かめてください")
                         .arg(path)
                         .arg(bytes.size())
                         .arg(written)};
    // EINTR is let pass: write() has already accepted every byte by now.
    if (closed != 0 && closeErrno != EINTR)
        return appendError(path, QStringLiteral("書き込めません"), closeErrno);
    return success();
}

} // namespace platform
