#pragma once

#include "reportmail/send/ReportToSend.h"
#include "reportmail/send/SendSession.h"

namespace reportmail {

// Sends the report over SMTP as the "WebMail" MailSoft line says: POP before SMTP when the line
// names a POP server, then either the line's own SMTP server or the submission server of each
// listed web-mail service the line names. Every outcome is logged and told through `session`;
// it always returns normally. Blocks on the network: runs off the window's thread.
void SendViaWebMail(const ReportToSend& report, SendSession& session);

} // namespace reportmail
