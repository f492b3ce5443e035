/*
 * Streams a mail message, from memory or from a file, into caller-supplied buffers with each bare
 * LF widened to CR LF. A reader comes from open(), and read() is then called until it returns 0.
 * It draws on fill(), which refills chunk_ once that is used up. The position and the CR and LF
 * flags live in the object, so line ends come out right across chunks and calls.
 */
#include "SmtpMessageReader.h"

#include <cstring>

namespace platform {

namespace {
constexpr qsizetype fileChunkSize = 256 * 1024;
}

SmtpMessageReader::SmtpMessageReader(const MailMessageSource& source)
    : memory_(source.bytes())
    , file_(source.filePath())
    , fromFile_(source.isFile()) {}

Result<std::unique_ptr<SmtpMessageReader>>
SmtpMessageReader::open(const MailMessageSource& source) {
    // Plain new because the constructor is private, out of reach of std::make_unique.
    std::unique_ptr<SmtpMessageReader> reader(new SmtpMessageReader(source));
    if (reader->fromFile_ && !reader->file_.open(QIODevice::ReadOnly))
        return Error{0, QStringLiteral("送信するメッセージのファイル %1 を開けません: %2")
                            .arg(source.filePath(), reader->file_.errorString())};
    return reader;
}

// Makes the unread part of the message available in chunk_ from chunkPosition_ on.
Result<qsizetype> SmtpMessageReader::fill() {
    if (chunkPosition_ < chunk_.size())
        return chunk_.size() - chunkPosition_;
    if (!fromFile_) {
        // The whole message is already in memory: hand it over as one chunk, shared, not copied.
        if (memoryPosition_ == 0 && !memory_.isEmpty()) {
            chunk_ = memory_;
            chunkPosition_ = 0;
            // Only ever 0 or the full size, so the next call reports the end.
            memoryPosition_ = memory_.size();
            return chunk_.size();
        }
        return 0;
    }
    chunk_.resize(fileChunkSize);
    const qint64 got = file_.read(chunk_.data(), fileChunkSize);
    if (got < 0)
        return Error{0, QStringLiteral("送信するメッセージのファイル %1 を読めません: %2")
                            .arg(file_.fileName(), file_.errorString())};
    // Cut to the bytes really read; at end of file this leaves an empty chunk and returns 0.
    chunk_.resize(got);
    chunkPosition_ = 0;
    return got;
}

Result<qsizetype> SmtpMessageReader::read(char* buffer, qsizetype capacity) {
    qsizetype written = 0;
    while (written < capacity) {
        if (pendingLf_) {
            buffer[written++] = '\n';
            pendingLf_ = false;
            previousWasCr_ = false;
            continue;
        }
        auto available = fill();
        if (!available)
            return available.error();
        if (available.value() == 0)
            break;
        // Copy line by line up to and excluding each LF, then handle the LF on its own.
        const char* data = chunk_.constData();
        const qsizetype end = chunk_.size();
        while (written < capacity && chunkPosition_ < end) {
            const char* start = data + chunkPosition_;
            const qsizetype span = std::min(end - chunkPosition_, capacity - written);
            const void* lf = std::memchr(start, '\n', static_cast<size_t>(span));
            const qsizetype plain = lf ? static_cast<const char*>(lf) - start : span;
            if (plain > 0) {
                std::memcpy(buffer + written, start, static_cast<size_t>(plain));
                // Kept beyond this chunk: if it ends in CR and the next starts with LF, no second
                // CR is added.
                previousWasCr_ = start[plain - 1] == '\r';
                written += plain;
                chunkPosition_ += plain;
            }
            if (!lf || written == capacity)
                continue;
            ++chunkPosition_;
            if (!previousWasCr_) {
                buffer[written++] = '\r';
                if (written == capacity) {
                    // The LF is already consumed, so the next call must emit it first: "a\nb" with
                    // capacity 2 gives "a\r", then "\nb".
                    pendingLf_ = true;
                    break;
                }
            }
            buffer[written++] = '\n';
            previousWasCr_ = false;
        }
    }
    return written;
}

} // namespace platform
