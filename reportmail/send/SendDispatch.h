#pragma once

#include "reportmail/send/ReportToSend.h"
#include "reportmail/send/SendSession.h"

#include <QString>

namespace reportmail {

enum class Transport { None, MailClient, WebMail };

// The transport MailSoft selects: the three client names exactly as written (letter case and
// every character count), or a value whose first seven characters are "WebMail". No value
// matches both; anything else selects nothing, and then nothing is sent.
Transport transportFor(const QString& MailSoft);

// Runs the transport the report's MailSoft selects, if any; blocks until it has returned.
void runTransport(const ReportToSend& report, SendSession& session);

} // namespace reportmail
