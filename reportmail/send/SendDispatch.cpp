/*
 * Picks a report's route from its MailSoft text and passes report and session to that one sender,
 * which logs and tells its own outcome.
 */
#include "reportmail/send/SendDispatch.h"

#include "reportmail/send/SendViaMailClient.h"
#include "reportmail/send/SendViaWebMail.h"

namespace reportmail {

Transport transportFor(const QString& MailSoft) {
    if (MailSoft == u"MsOfficeOutLook" || MailSoft == u"MsOutLookExpress" ||
        MailSoft == u"MsLiveMail")
        return Transport::MailClient;
    // Only the prefix is compared, because SendViaWebMail reads its settings from the same string.
    if (MailSoft.startsWith(u"WebMail"))
        return Transport::WebMail;
    return Transport::None;
}

void runTransport(const ReportToSend& report, SendSession& session) {
    switch (transportFor(report.MailSoft)) {
    case Transport::MailClient:
        SendViaMailClient(report, session);
        break;
    case Transport::WebMail:
        SendViaWebMail(report, session);
        break;
    case Transport::None:
        break;
    }
}

} // namespace reportmail
