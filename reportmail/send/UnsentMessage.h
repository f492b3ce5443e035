#pragma once

#include "platform/mail/MailMessage.h"
#include "platform/mail/MimeComposer.h"
#include "platform/system/Result.h"
#include "platform/transport/SmtpTransportTypes.h"
#include "reportmail/send/SendSession.h"

#include <QString>
#include <optional>

namespace reportmail {

// A message ready to be sent: its addresses checked, its date and Message-ID fixed and its
// attachments open, so that anything wrong shows before the first byte goes out. It is written
// while it is sent and touches the disk only when the send fails: then the same message is
// saved in TMP as an .eml file, so nothing the user wrote is lost.
class UnsentMessage {
public:
    static platform::Result<UnsentMessage> compose(const platform::MailMessage& message);
    // The name in TMP for an unsent message saved now; the save takes another when several
    // programs sharing TMP fail at the same moment.
    static QString newPath(const SendSession& session);
    // A message file that a transport composing the message itself left in TMP after its
    // send failed.
    static UnsentMessage keptAt(QString path);

    const platform::MailEnvelope& envelope() const;
    // The message for a transport, written while the transport reads it.
    platform::MailMessageSource source() const;

    // The send failed: the message is saved in TMP (unless a transport kept it already), the
    // error text is logged and told (after `sentence`, as SendSession::fail does) with the
    // saved file's path on a line of its own, and the log gets a line that names the file.
    // A message that cannot be saved is told and logged as such.
    void failed(SendSession& session, const QString& errorText, const QString& sentence = {});
    // The user stopped the send: the message is saved the same way, and the send is told and
    // logged as stopped (SendSession::stop), not as failed.
    void stopped(SendSession& session, const QString& caption);

private:
    struct Kept {
        QString logLine;
        QString informativeText;
        QString path; // empty when it could not be saved
    };
    Kept keep(const SendSession& session);

    QString path_;
    std::optional<platform::PreparedMail> prepared_;
};

} // namespace reportmail
