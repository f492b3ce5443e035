#pragma once

#include "platform/transport/SmtpTransportTypes.h"

#include <QFile>
#include <memory>
#include <optional>
#include <thread>

namespace platform {

class MessagePipe;

// Reads a message for the wire in pieces, turning every bare LF into CR LF: SMTP lines end in
// CR LF (RFC 5321 section 2.3.8), libcurl dot-stuffs only after CR LF, and a server that
// takes a bare LF as a line end would otherwise see a lone "." line and end the message early.
//
// A producer's message is written on a thread of its own into a bounded pipe that read()
// drains, so writing it and sending it overlap and no more than the pipe is ever held. A
// reader that goes away before the end makes the producer's next write fail, which ends it.
class SmtpMessageReader {
public:
    // Fails when the message file cannot be opened; nothing has gone out then.
    static Result<std::unique_ptr<SmtpMessageReader>> open(const MailMessageSource& source);
    ~SmtpMessageReader();
    SmtpMessageReader(const SmtpMessageReader&) = delete;
    SmtpMessageReader& operator=(const SmtpMessageReader&) = delete;

    // Fills up to `capacity` bytes; 0 at the end of the message, an Error when the file or the
    // producer fails.
    Result<qsizetype> read(char* buffer, qsizetype capacity);

    // The pipe between a producer and the reader, in bytes.
    static constexpr qsizetype PipeCapacity = qsizetype{2} * 1024 * 1024;

private:
    explicit SmtpMessageReader(const MailMessageSource& source);
    Result<qsizetype> fill();

    QByteArray memory_;
    QFile file_;
    bool fromFile_ = false;
    std::unique_ptr<MessagePipe> pipe_;
    std::thread producer_;
    QByteArray chunk_;
    qsizetype chunkPosition_ = 0;
    qsizetype memoryPosition_ = 0;
    bool previousWasCr_ = false;
    std::optional<Error> failure_;
    bool pendingLf_ = false; // a CR went out for a bare LF, and the LF still has to follow
};

} // namespace platform
