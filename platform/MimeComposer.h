#pragma once

#include "MailMessage.h"
#include "Result.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace platform {

// Error codes of the composer, in platform::Error::code.
enum MimeComposerError {
    MimeBadAddress = 1,
    MimeAttachmentUnreadable = 2,
    MimeOutputFailed = 3,
};

struct ComposedMail {
    QByteArray bytes;
    MailEnvelope envelope;
};

// Builds the message on GMime: multipart/mixed with the UTF-8 text body first and the
// attachments in their order, base64 encoded and streamed from their files; CR LF line ends
// throughout, ready for SMTP DATA or a sendmail program. Bcc never appears in the message; the
// envelope carries it. Every attachment is opened before the first byte is written, so a file
// that cannot be read fails the composition with nothing sent.
Result<MailEnvelope> composeMail(const MailMessage& message, QIODevice& sink);

// Writes the message to `path` atomically: on failure no file is left behind (and an existing
// file there stays as it was).
Result<MailEnvelope> composeMailToFile(const MailMessage& message, const QString& path);

Result<ComposedMail> composeMailToBytes(const MailMessage& message);

} // namespace platform
