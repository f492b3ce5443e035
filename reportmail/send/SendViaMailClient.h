#pragma once

#include "reportmail/send/ReportToSend.h"
#include "reportmail/send/SendSession.h"

#include <QString>

namespace reportmail {

// The client program of a MailSoft value served by the mail-client route: the folder of the
// variable "programfiles", the client's folder and its program, with "/" for the separators;
// empty when "programfiles" is not set or MailSoft names no client.
QString mailClientProgramPath(const QString& MailSoft, const QString& programFiles);

// Sends the report through the mail-client layer: the client program of the table is started
// when there is one, then the report is handed to the sendmail program, or, with 送信前確認,
// opened in the desktop's composer for the user to review and send. Every outcome is logged
// and told through `session`; runs off the window's thread.
void SendViaMailClient(const ReportToSend& report, SendSession& session);

} // namespace reportmail
