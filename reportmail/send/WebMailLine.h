#pragma once

#include "platform/mail/MailMessage.h"
#include "platform/system/Result.h"
#include "reportmail/send/ReportToSend.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

namespace reportmail {

// The values of a MailSoft line that begins with "WebMail", in one of its two forms:
//   WebMail <server word> <sender word> <account:password> [extra]
//   WebMail POPServer=<pop server> <server word> <sender word> <account:password> [extra]
// The server word is an 11-character label followed by host:port, the sender word a
// 9-character label followed by the address; the labels' texts are not read.
// The extra word of a line whose account signs in with OAuth 2.0 instead of a password.
inline const QString OAuthExtraWord = QStringLiteral("OAUTH2");

struct WebMailParameters {
    bool hasPopWord = false;
    // The extra word is OAUTH2: the credential word is the account (anything after a colon is
    // not read), and the login is AUTH XOAUTH2 with a token from a browser sign-in.
    bool oauth = false;
    QString PopServer;  // the POP word after "POPServer="; empty without it
    QString ServerSpec; // host, ":" and port as written
    QString SmtpHost;
    int SmtpPort = 0; // the leading digits after the first colon; 0 when there are none
    QString Sender;
    QString Account;
    QString Password;
    QString Extra;          // the optional extra word; empty when absent
    QString CredentialArg;  // the credential word, then TAB and the extra word when there is one
    QStringList words;      // the line split at every blank
    int credentialWord = 0; // index of the credential word in `words`
};

// Splits the line at every blank (two blanks give an empty word) and reads its words. A line
// with too few words, or a credential word without a colon (unless the line signs in with
// OAuth 2.0), is refused with a message that never repeats the credential word.
platform::Result<WebMailParameters> readWebMailLine(const QString& mailSoft);

// What the end log line shows of the line: everything after "WebMail" (from the blank that
// follows it), the credential word cut after its colon so the password never reaches the log.
QString lineParametersForLog(const WebMailParameters& parameters);

// The web-mail services whose accounts are sent through their own submission servers, in the
// order they are tried. Each service is recognised by its address fragments anywhere in the
// line, letter case ignored.
struct ProviderRoute {
    int order = 0;
    QStringList fragments;
    QString notice;     // shown and acknowledged before the route builds anything; may be empty
    bool useSsl = true; // implicit TLS on 465, STARTTLS required elsewhere; false: when offered
    // Taken even when the line names a POP server; otherwise such a line goes the SMTP route.
    bool evenWithPopServer = true;
};
const std::vector<ProviderRoute>& providerRoutes();

// Which way a line is sent: through the line's own SMTP server (POP before SMTP accounts and
// lines that name no listed service), or through the provider routes whose fragments it holds.
struct WebMailRouteChoice {
    bool smtpRoute = false;
    std::vector<ProviderRoute> providers; // in table order; empty for the SMTP route
};
WebMailRouteChoice chooseWebMailRoutes(const QString& mailSoft);

// True when the trimmed 宛先 names the NTT docomo mobile mail service, whose recipients get no
// attachments (the fragment is matched case-sensitively).
bool isDocomoRecipient(const QString& 宛先);

// The recipient argument of the SMTP route: TAB-separated entries "Name<address>", then
// ">Disposition-Notification-To: <sender>" when 開封 is ticked, ">X-Priority: 1" when 重要 is,
// "cc" and the CC text, "bcc" and the BCC text; the whole text folded to half-width forms.
// TABs and line breaks inside a field become blanks so that no field can add an entry.
platform::Result<QString> recipientArgument(const ReportToSend& report, const QString& sender);

// The recipient argument read back into what the message is composed from.
struct RecipientParts {
    platform::MailAddress to;
    QStringList cc;
    QStringList bcc;
    QString readReceiptTo;
    bool highPriority = false;
};
platform::Result<RecipientParts> readRecipientArgument(const QString& argument);

// A CC or BCC text as addresses: one text may list several, separated by commas, semicolons or
// blanks; a text of blanks alone lists none.
QStringList addressesIn(const QString& text);

// The files that go with the message, in list order: none for a docomo recipient. The real
// paths are attached (the list shows them upper-cased), under their own file names.
QList<platform::MailAttachment> attachmentsToSend(const ReportToSend& report);

} // namespace reportmail
