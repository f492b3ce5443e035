#pragma once

#include "platform/SmtpTransportTypes.h"

#include <QFile>
#include <memory>

namespace platform {

// Reads a message for the wire in pieces, turning every bare LF into CR LF: SMTP lines end in
// CR LF (RFC 5321 section 2.3.8), libcurl dot-stuffs only after CR LF, and a server that
// takes a bare LF as a line end would otherwise see a lone "." line and end the message early.
class SmtpMessageReader {
public:
    // Fails when the message file cannot be opened; nothing has gone out then.
    static Result<std::unique_ptr<SmtpMessageReader>> open(const MailMessageSource& source);

    // Fills up to `capacity` bytes; 0 at the end of the message, an Error when the file fails.
    Result<qsizetype> read(char* buffer, qsizetype capacity);

private:
    explicit SmtpMessageReader(const MailMessageSource& source);
    Result<qsizetype> fill();

    QByteArray memory_;
    QFile file_;
    bool fromFile_ = false;
    QByteArray chunk_;
    qsizetype chunkPosition_ = 0;
    qsizetype memoryPosition_ = 0;
    bool previousWasCr_ = false;
    bool pendingLf_ = false; // a CR went out for a bare LF, and the LF still has to follow
};

} // namespace platform
