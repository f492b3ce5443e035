#pragma once

#include "platform/mail/MailEnvelope.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace platform {

// One mailbox: the address that SMTP delivers to, and the name a mail program shows for it.
struct MailAddress {
    QString displayName;
    QString address;
};

// A file to attach: `path` is the real file that is read (on a case-sensitive file system the
// upper-cased path the window shows may not exist), `name` the file name the recipient sees.
struct MailAttachment {
    QString path;
    QString name;
};

// Everything that goes into one outgoing message, as plain values. Bcc addresses are delivered
// but never written into the message itself.
struct MailMessage {
    MailAddress from;
    QList<MailAddress> to;
    QStringList cc;
    QStringList bcc;
    QString subject;
    QString body;
    QList<MailAttachment> attachments;

    // Address for a read receipt ("Disposition-Notification-To", RFC 8098); empty for none.
    QString readReceiptTo;
    // Asks for "X-Priority: 1", the priority header most mail programs honour.
    bool highPriority = false;

    // Left invalid or empty, the composer uses the current time and a fresh identifier; tests set
    // them so that the output is predictable.
    QDateTime date;
    QString messageId;
};

} // namespace platform
