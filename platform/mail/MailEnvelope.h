#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Who a message goes to on the wire: MAIL FROM and one RCPT TO per bare address
// ("a@example.jp"); SMTP's RCPT and the sendmail command line take no display names. Bcc
// recipients are listed here and nowhere in the message itself.
struct MailEnvelope {
    QString sender;
    QStringList recipients;
};

} // namespace platform
