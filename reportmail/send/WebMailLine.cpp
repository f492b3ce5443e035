/*
 * Turns a "WebMail" settings line and a report into the values, route, recipients and attachments
 * that a send works from. readWebMailLine reads the line word by word, while chooseWebMailRoutes
 * searches the raw line for address fragments and does not need the parsed values.
 * recipientArgument packs the recipients into one TAB-separated text and readRecipientArgument
 * unpacks it, so the entry forms of the two must stay in step. The functions keep no state between
 * calls apart from constant tables.
 */
#include "reportmail/send/WebMailLine.h"

#include "platform/text/WidthFolding.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace reportmail {

namespace {

const QString PopWordPrefix = QStringLiteral("POPServer=");
// The labels are skipped by length alone. A word no longer than its label gives an empty value and
// not an error, since QString::mid returns an empty string there.
constexpr qsizetype ServerLabelLength = 11;
constexpr qsizetype SenderLabelLength = 9;

bool containsAny(const QString& text, const QStringList& fragments) {
    for (const QString& fragment : fragments) {
        if (text.contains(fragment, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// A field of the recipient argument must stay one entry: a TAB would start another one.
QString oneEntry(QString text) {
    for (QChar& c : text) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    }
    return text;
}

// "<address>" as the header entries write it, the brackets taken off.
QString insideBrackets(const QString& text) {
    // The brackets come off only as a pair; a text with just one of them is returned trimmed but
    // otherwise as written.
    QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1Char('<')) && trimmed.endsWith(QLatin1Char('>')))
        return trimmed.mid(1, trimmed.size() - 2).trimmed();
    return trimmed;
}

platform::Error unreadableRecipients(const QString& entry) {
    return platform::Error{0, QStringLiteral("宛先の指定「%1」を読めません。").arg(entry)};
}

} // namespace

platform::Result<WebMailParameters> readWebMailLine(const QString& mailSoft) {
    WebMailParameters parameters;
    parameters.words = mailSoft.split(QLatin1Char(' '));
    const QStringList& words = parameters.words;
    parameters.hasPopWord = words.size() > 1 && words[1].startsWith(PopWordPrefix);
    // A POP word moves every later word one place on: the server is words[1] without it and
    // words[2] with it, and the least number of words rises from 4 to 5. All indexes below rely on
    // this check.
    const int shift = parameters.hasPopWord ? 1 : 0;
    if (words.size() < 4 + shift)
        return platform::Error{
            0, QStringLiteral("メール送信の設定（MailSoft）の項目が足りません。WebMail の行には"
                              "サーバー、差出人、アカウント:パスワードを空白で区切って書いて"
                              "ください。")};

    if (parameters.hasPopWord)
        parameters.PopServer = words[1].mid(PopWordPrefix.size());
    const QString& serverWord = words[1 + shift];
    const QString& senderWord = words[2 + shift];
    parameters.credentialWord = 3 + shift;
    const QString& credentialWord = words[parameters.credentialWord];
    // The extra word is optional. Words after it are not read, but they stay in `words` and so
    // appear in the log line.
    if (words.size() > 4 + shift)
        parameters.Extra = words[4 + shift];

    // Settled before the colon is looked for, because only an OAUTH2 line may leave the colon out.
    parameters.oauth = parameters.Extra.compare(OAuthExtraWord, Qt::CaseInsensitive) == 0;
    // The first colon divides the word, so a password may itself contain colons: "me:a:b" gives
    // the account "me" and the password "a:b".
    const qsizetype colon = credentialWord.indexOf(QLatin1Char(':'));
    if (colon < 0 && !parameters.oauth)
        return platform::Error{
            0, QStringLiteral("メール送信の設定（MailSoft）のアカウントとパスワードが"
                              "「アカウント:パスワード」の形になっていません。")};
    parameters.Account = colon < 0 ? credentialWord : credentialWord.left(colon);
    // A line that signs in never sends a password, so none is kept from it.
    if (!parameters.oauth)
        parameters.Password = credentialWord.mid(colon + 1);
    parameters.CredentialArg = credentialWord;
    if (!parameters.Extra.isEmpty())
        parameters.CredentialArg += QLatin1Char('\t') + parameters.Extra;

    parameters.ServerSpec = serverWord.mid(ServerLabelLength);
    // "host:587" gives the host "host" and the port 587. Without a colon the whole text is the
    // host and the port stays 0.
    const qsizetype portColon = parameters.ServerSpec.indexOf(QLatin1Char(':'));
    parameters.SmtpHost =
        portColon < 0 ? parameters.ServerSpec : parameters.ServerSpec.left(portColon);
    if (portColon >= 0) {
        const QString afterColon = parameters.ServerSpec.mid(portColon + 1);
        qsizetype digits = 0;
        // Stops after nine digits, because 999,999,999 still fits an int and toInt() cannot
        // overflow. "587x" gives 587 and "x" gives 0.
        while (digits < afterColon.size() && digits < 9 && afterColon[digits] >= QLatin1Char('0') &&
               afterColon[digits] <= QLatin1Char('9'))
            ++digits;
        parameters.SmtpPort = digits > 0 ? afterColon.left(digits).toInt() : 0;
    }
    parameters.Sender = senderWord.mid(SenderLabelLength);
    return parameters;
}

QString lineParametersForLog(const WebMailParameters& parameters) {
    // Works on a copy, so the parsed words keep their text. With "me:pw" as the credential word
    // the log shows "me:"; an OAUTH2 word without a colon is shown as it is.
    QStringList words = parameters.words;
    const QString credentialWord = words[parameters.credentialWord];
    // Cut after the colon, wherever a password could stand.
    if (credentialWord.contains(QLatin1Char(':')) || !parameters.oauth)
        words[parameters.credentialWord] = parameters.Account + QLatin1Char(':');
    // "WebMail" has seven letters, so the result starts with the blank that followed it.
    return words.join(QLatin1Char(' ')).mid(7);
}

const std::vector<ProviderRoute>& providerRoutes() {
    // The first number of each row is also what oauthProviderForLine switches on, so renumbering a
    // row changes which service its accounts sign in with.
    static const std::vector<ProviderRoute> routes = {
        {1, {QStringLiteral("@hotmail.")}, QStringLiteral("hotmail"), true, true},
        {2,
         {QStringLiteral("@live."), QStringLiteral("@outlook.")},
         QStringLiteral("livemail"),
         true,
         true},
        {3, {QStringLiteral("@aol.")}, QString(), false, true},
        {4, {QStringLiteral("@gmail.")}, QString(), true, true},
        // A Yahoo account with a POP server goes the SMTP route.
        {5, {QStringLiteral("@yahoo.")}, QString(), true, false},
    };
    return routes;
}

WebMailRouteChoice chooseWebMailRoutes(const QString& mailSoft) {
    WebMailRouteChoice choice;
    if (mailSoft.contains(PopWordPrefix, Qt::CaseInsensitive)) {
        const auto& routes = providerRoutes();
        // A line with a POP server stays with a provider only if a matching row allows it. With
        // "@gmail." in the line row 4 does, so the provider route is taken; with "@yahoo." alone
        // row 5 does not, and the SMTP route is returned at once.
        const bool providerTakesIt = std::any_of(routes.begin(), routes.end(), [&](const auto& r) {
            return r.evenWithPopServer && containsAny(mailSoft, r.fragments);
        });
        if (!providerTakesIt) {
            choice.smtpRoute = true;
            return choice;
        }
    }
    // The fragments are looked for in the whole line, not just in the sender, so one line can
    // match several rows. They are added in table order.
    for (const ProviderRoute& route : providerRoutes()) {
        if (containsAny(mailSoft, route.fragments))
            choice.providers.push_back(route);
    }
    // A line that names no listed service is an ordinary account: its own server sends it.
    choice.smtpRoute = choice.providers.empty();
    return choice;
}

bool isDocomoRecipient(const QString& 宛先) {
    return 宛先.trimmed().contains(DocomoFragment, Qt::CaseSensitive);
}

platform::Result<QString> recipientArgument(const ReportToSend& report, const QString& sender) {
    QStringList entries;
    // The recipient must come first, since the reader takes entry 0 as the "To" address without a
    // keyword. Each field is cleaned before the join, which leaves the TABs of the join as the
    // only separators.
    entries << oneEntry(report.RecipDisplayName) + QLatin1Char('<') + oneEntry(report.宛先) +
                   QLatin1Char('>');
    if (report.開封)
        entries << QStringLiteral(">Disposition-Notification-To: <") + oneEntry(sender) +
                       QLatin1Char('>');
    if (report.重要)
        entries << QStringLiteral(">X-Priority: 1");
    // The keyword and its text are two entries. The reader takes them as a pair, so neither may be
    // written without the other.
    if (!report.CC.isEmpty())
        entries << QStringLiteral("cc") << oneEntry(report.CC);
    if (!report.BCC.isEmpty())
        entries << QStringLiteral("bcc") << oneEntry(report.BCC);
    return platform::toHalfWidth(entries.join(QLatin1Char('\t')));
}

platform::Result<RecipientParts> readRecipientArgument(const QString& argument) {
    const QStringList entries = argument.split(QLatin1Char('\t'));
    RecipientParts parts;
    // split() returns at least one entry even for an empty text, so index 0 exists; an empty entry
    // is then refused below.
    const QString& to = entries[0];
    // The last "<" opens the address, so a display name may contain one: "A<B<addr>" gives the
    // name "A<B" and the address "addr".
    const qsizetype open = to.lastIndexOf(QLatin1Char('<'));
    if (open < 0 || !to.endsWith(QLatin1Char('>')))
        return unreadableRecipients(to);
    parts.to.displayName = to.left(open).trimmed();
    // The 2 stands for both brackets: "Name<addr>" has 10 characters with "<" at 4, so 10 - 4 - 2
    // = 4 characters are taken from index 5.
    parts.to.address = to.mid(open + 1, to.size() - open - 2).trimmed();

    static const QString receiptHeader = QStringLiteral(">Disposition-Notification-To:");
    // A "cc" or "bcc" keyword moves `i` on past its text, so that the text is not read as an entry
    // of its own.
    for (qsizetype i = 1; i < entries.size(); ++i) {
        const QString& entry = entries[i];
        if (entry.startsWith(receiptHeader, Qt::CaseInsensitive)) {
            parts.readReceiptTo = insideBrackets(entry.mid(receiptHeader.size()));
        } else if (entry.compare(QStringLiteral(">X-Priority: 1"), Qt::CaseInsensitive) == 0) {
            parts.highPriority = true;
        } else if ((entry == QStringLiteral("cc") || entry == QStringLiteral("bcc")) &&
                   i + 1 < entries.size()) {
            (entry == QStringLiteral("cc") ? parts.cc : parts.bcc) << addressesIn(entries[++i]);
        } else {
            // An unknown entry refuses the whole argument, so no recipient or option is dropped
            // unnoticed. A "cc" or "bcc" with nothing after it also ends here.
            return unreadableRecipients(entry);
        }
    }
    return parts;
}

QStringList addressesIn(const QString& text) {
    // Half-width folding turns the ideographic comma into its half-width form, so both count.
    static const QRegularExpression separators(QStringLiteral("[,;\\s、､，；]+"));
    // Separators at the start or end of the text would give empty parts; skipping these keeps
    // empty addresses out of the list.
    return text.split(separators, Qt::SkipEmptyParts);
}

QList<platform::MailAttachment> attachmentsToSend(const ReportToSend& report) {
    QList<platform::MailAttachment> attachments;
    if (isDocomoRecipient(report.宛先))
        return attachments;
    for (const Attachment& attachment : report.attachments)
        attachments.append({attachment.path, QFileInfo(attachment.path).fileName()});
    return attachments;
}

} // namespace reportmail
