#pragma once

#include "platform/mail/MailMessage.h"
#include "platform/system/Result.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <memory>

namespace platform {

// Error codes of the composer, in platform::Error::code.
enum MimeComposerError {
    MimeBadAddress = 1,
    MimeAttachmentUnreadable = 2,
    MimeOutputFailed = 3,
    MimeLibraryMissing = 4,
};

struct ComposedMail {
    QByteArray bytes;
    MailEnvelope envelope;
};

// Base64 for a MIME body (RFC 2045 section 6.8): lines of 76 characters, each ending in CR LF,
// written in one pass from input handed over in pieces of any size. A body that ends in the
// middle of a line gets its padding and its CR LF from finish(); an empty body has no lines.
class Base64LineEncoder {
public:
    static constexpr qsizetype LineBytes = 57; // the input of one full line
    static constexpr qsizetype LineChars = 76;

    // Room that encode() and then finish() may need for `inputSize` more bytes.
    static qsizetype maxOutput(qsizetype inputSize);

    // Encodes `size` bytes into `out`, which has room for maxOutput(size); returns the
    // characters written. Up to two bytes wait for the next call or for finish().
    qsizetype encode(const char* in, qsizetype size, char* out);
    // Writes what is left (the last group with its "=" padding, the last line's CR LF) into
    // `out`, which has room for 6 characters, and starts over; returns the characters written.
    qsizetype finish(char* out);

private:
    void keepPending(const unsigned char* in, const unsigned char* end);

    unsigned char pending_[2] = {0, 0};
    int pendingCount_ = 0;
    qsizetype column_ = 0; // characters already on the current line
};

// A message ready to be written, as often as needed: the addresses are checked, the date and
// Message-ID are fixed, the header blocks are built (on GMime) and every attachment is open.
// Each write produces the same bytes: multipart/mixed with the UTF-8 text body first and the
// attachments in their order, base64 encoded while they are read from their files; CR LF line
// ends throughout, ready for SMTP DATA or a sendmail program. Bcc never appears in the
// message; the envelope carries it. Copies share the open attachments; writes may run on any
// thread, one at a time or at once.
class PreparedMail {
public:
    const MailEnvelope& envelope() const;

    // A failure names the attachment that could not be read (MimeAttachmentUnreadable) or the
    // sink's error (MimeOutputFailed).
    Status writeTo(QIODevice& sink) const;
    // Writes the message to `path` atomically: on failure no file is left behind (and an
    // existing file there stays as it was).
    Status writeToFile(const QString& path) const;
    // Writes the message to a file that did not exist before: `path`, or when a file of that
    // name exists, the name with "_2", "_3", ... before its extension. The file is created
    // exclusively (O_EXCL), so a program sharing the folder never has its file replaced, even
    // when both pick the same name at the same moment; a write that fails removes the file.
    // The result is the path written.
    Result<QString> writeToNewFile(const QString& path) const;

    struct Parts;

private:
    friend Result<PreparedMail> prepareMail(const MailMessage& message);
    std::shared_ptr<const Parts> parts_;
};

// An address the composer and the mail client pass on: one "@" with text on both sides,
// printable ASCII without blanks or the specials that could end or extend a header field or an
// SMTP command, and no leading "-".
bool isUsableMailAddress(const QString& address);

// Every attachment is opened here, so a file that cannot be read fails before anything is
// written or sent. A message without a date or Message-ID gets the current time and a fresh
// identifier now, so that every write of it is the same message.
Result<PreparedMail> prepareMail(const MailMessage& message);

// prepareMail and one write.
Result<MailEnvelope> composeMail(const MailMessage& message, QIODevice& sink);
Result<MailEnvelope> composeMailToFile(const MailMessage& message, const QString& path);
Result<ComposedMail> composeMailToBytes(const MailMessage& message);

} // namespace platform
