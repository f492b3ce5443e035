#include "reportmail/send/SendViaWebMail.h"

#include "platform/text/WidthFolding.h"
#include "platform/transport/Pop3Client.h"
#include "platform/transport/SmtpClient.h"
#include "reportmail/send/FailureSentences.h"
#include "reportmail/send/OAuthLineAdvice.h"
#include "reportmail/send/SendLog.h"
#include "reportmail/send/SendWithOAuth.h"
#include "reportmail/send/UnsentMessage.h"
#include "reportmail/send/WebMailLine.h"

namespace reportmail {

namespace {

using platform::MailErrorKind;
using platform::SmtpTlsMode;

const QString SendErrorText = QStringLiteral("メール送信エラー");
const QString PopErrorText = QStringLiteral("メール認証エラー");

constexpr int SmtpPort = 25;
constexpr int SmtpsPort = 465;
constexpr int Pop3Port = 110;

// The line's account, with the timeouts and the CA file of the send, for the POP or SMTP server.
template <typename Settings>
void useAccount(Settings& settings, const WebMailParameters& line,
                const SendEnvironment& environment) {
    settings.user = line.Account;
    settings.password = line.Password;
    settings.connectTimeout = environment.connectTimeout;
    settings.deadline = environment.deadline;
    settings.caFile = environment.caFile;
}

// "host" or "host:port"; without a port POP3's own.
platform::Pop3Settings popSettings(const WebMailParameters& line,
                                   const SendEnvironment& environment) {
    platform::Pop3Settings settings;
    settings.host = line.PopServer;
    settings.port = Pop3Port;
    if (const qsizetype colon = line.PopServer.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        settings.host = line.PopServer.left(colon);
        bool ok = false;
        const int port = line.PopServer.mid(colon + 1).toInt(&ok);
        settings.port = ok ? port : 0; // 0 fails as a bad port, never as some other server
    }
    settings.tls = platform::Pop3Settings::tlsModeForPort(settings.port);
    useAccount(settings, line, environment);
    return settings;
}

// POP before SMTP: a successful login with STAT lets the account's address send through the
// SMTP server that trusts this POP server.
bool provePopAccount(const WebMailParameters& line, const QString& caption, SendSession& session) {
    const platform::Pop3Settings settings = popSettings(line, session.environment());
    const auto login = platform::popBeforeSmtp(settings, session.cancel());
    if (!login) {
        if (login.kind() == MailErrorKind::Cancelled) {
            // Stopped before anything was composed: the report is still in the window.
            session.stop(caption);
            return false;
        }
        session.fail(PopErrorText, login.error().message, failureSentence(login.failure()));
        session.log(login.error().message);
        return false;
    }
    if (login.value().passwordSentInClear)
        session.log(QStringLiteral("POPサーバー ") + settings.host +
                    QStringLiteral(" が暗号化に対応していないため、パスワードを暗号化せずに"
                                   "送りました。"));
    return true;
}

// The extra word of the SMTP route: "SSL" (or "SMTPS") for TLS from the first byte, "STARTTLS"
// to refuse a server that does not offer it. Without one, port 465 means TLS from the first
// byte and any other port uses STARTTLS whenever the server offers it. Other words are left
// alone: settings files written for other programs may carry words of their own there.
SmtpTlsMode smtpRouteTls(const WebMailParameters& line) {
    if (line.Extra.compare(QStringLiteral("SSL"), Qt::CaseInsensitive) == 0 ||
        line.Extra.compare(QStringLiteral("SMTPS"), Qt::CaseInsensitive) == 0)
        return SmtpTlsMode::ImplicitTls;
    if (line.Extra.compare(QStringLiteral("STARTTLS"), Qt::CaseInsensitive) == 0)
        return SmtpTlsMode::StartTlsRequired;
    return line.SmtpPort == SmtpsPort ? SmtpTlsMode::ImplicitTls : SmtpTlsMode::StartTlsWhenOffered;
}

// A line whose server word has no port: SMTP's own, or SMTPS's for TLS from the first byte.
int portOrDefault(int port, SmtpTlsMode tls) {
    if (port > 0)
        return port;
    return tls == SmtpTlsMode::ImplicitTls ? SmtpsPort : SmtpPort;
}

platform::SmtpSettings smtpSettings(const WebMailParameters& line, SmtpTlsMode tls,
                                    const SendEnvironment& environment) {
    platform::SmtpSettings settings;
    settings.host = line.SmtpHost;
    settings.port = portOrDefault(line.SmtpPort, tls);
    settings.tls = tls;
    useAccount(settings, line, environment);
    return settings;
}

void succeed(const ReportToSend& report, const WebMailParameters& line, SendSession& session) {
    session.log(sendEndedLine(report.caption, lineParametersForLog(line)));
    session.tell(QStringLiteral("メールを送信しました。"));
}

// The send itself: with the line's password, or with a token of an OAuth 2.0 sign-in.
platform::MailStatus sendAs(const WebMailParameters& line, const ProviderRoute* route,
                            const platform::SmtpSettings& settings, const UnsentMessage& unsent,
                            SendSession& session) {
    if (!line.oauth)
        return platform::sendSmtp(settings, unsent.envelope(), unsent.source(), session.cancel());
    const auto provider = oauthProviderForLine(line, route);
    if (!provider)
        return platform::MailFailure{
            MailErrorKind::Other,
            platform::Error{0,
                            QStringLiteral("この行のアカウントは OAuth 2.0 でサインインできません"
                                           "（%1 を使えるのは Microsoft と Google のアカウント"
                                           "です）。")
                                .arg(OAuthExtraWord)}};
    return sendWithOAuth(*provider, settings, line, unsent.envelope(), unsent.source(), session);
}

// A send that did not go through: stopped by the user, or failed with `own` as its text.
void failedOrStopped(const platform::MailFailure& failure, const WebMailParameters& line,
                     const QString& caption, UnsentMessage& unsent, SendSession& session,
                     const QString& own) {
    if (failure.kind == MailErrorKind::Cancelled) {
        unsent.stopped(session, caption);
        return;
    }
    const QString advised = withPasswordLoginAdvice(own, failure.error);
    // Advice on the service's own terms says more than the general sentence, and a browser
    // sign-in fails in ways of its own that its text names.
    unsent.failed(session, advised,
                  advised == own && !line.oauth ? failureSentence(failure) : QString());
}

platform::MailMessage messageWithoutRecipients(const ReportToSend& report,
                                               const WebMailParameters& line) {
    platform::MailMessage message;
    message.from = {QString(), line.Sender};
    message.subject = report.件名;
    message.body = report.本文;
    message.attachments = attachmentsToSend(report);
    return message;
}

// The line's own SMTP server. The recipient argument carries To, the header lines and the CC
// and BCC markers, folded to half-width forms as older Japanese mail systems expect.
bool sendThroughLineServer(const ReportToSend& report, const WebMailParameters& line,
                           SendSession& session) {
    auto argument = recipientArgument(report, line.Sender);
    if (!argument) {
        session.fail(SendErrorText + argument.error().message);
        return false;
    }
    auto recipients = readRecipientArgument(argument.value());
    if (!recipients) {
        session.fail(SendErrorText + recipients.error().message);
        return false;
    }
    platform::MailMessage message = messageWithoutRecipients(report, line);
    message.to = {recipients.value().to};
    message.cc = recipients.value().cc;
    message.bcc = recipients.value().bcc;
    message.readReceiptTo = recipients.value().readReceiptTo;
    message.highPriority = recipients.value().highPriority;

    auto unsent = UnsentMessage::compose(message);
    if (!unsent) {
        session.fail(SendErrorText + unsent.error().message);
        return false;
    }
    // A token, like a password, only goes over TLS.
    const SmtpTlsMode tls = line.oauth && smtpRouteTls(line) == SmtpTlsMode::StartTlsWhenOffered
                                ? SmtpTlsMode::StartTlsRequired
                                : smtpRouteTls(line);
    platform::SmtpSettings settings = smtpSettings(line, tls, session.environment());
    const auto source = unsent.value().source();
    auto sent = sendAs(line, nullptr, settings, unsent.value(), session);
    if (!sent && sent.kind() == MailErrorKind::NoTlsOffered && !line.oauth &&
        tls == SmtpTlsMode::StartTlsWhenOffered && !settings.user.isEmpty()) {
        // A password never goes over a plain link. Such a server lets the account send
        // because POP before SMTP (or its own network) vouches for it, so send without a login.
        session.log(QStringLiteral("SMTPサーバー ") + settings.host +
                    QStringLiteral(" が暗号化に対応していないため、認証なしで送信します。"));
        settings.user.clear();
        settings.password.clear();
        sent = platform::sendSmtp(settings, unsent.value().envelope(), source, session.cancel());
    }
    if (!sent) {
        failedOrStopped(sent.failure(), line, report.caption, unsent.value(), session,
                        SendErrorText + sent.error().message);
        return false;
    }
    return true;
}

QString providerError(const platform::Error& error) {
    return SendErrorText + QLatin1Char(' ') + QString::number(error.code) + QLatin1Char(':') +
           error.message;
}

// One listed web-mail service: its submission server with the account's login, always over
// TLS. Any failure ends the route before anything goes out, or with the saved message.
bool sendThroughProvider(const ProviderRoute& route, const ReportToSend& report,
                         const WebMailParameters& line, SendSession& session) {
    if (!route.notice.isEmpty())
        session.showNoticeAndWait(route.notice);

    platform::MailMessage message = messageWithoutRecipients(report, line);
    // The composer takes addresses in half-width forms only; a full-width address typed into
    // the window is meant as the same address.
    auto to = platform::toHalfWidth(report.宛先.trimmed());
    auto cc = platform::toHalfWidth(report.CC);
    auto bcc = platform::toHalfWidth(report.BCC);
    for (const auto* folded : {&to, &cc, &bcc}) {
        if (!*folded) {
            session.fail(providerError(folded->error()));
            return false;
        }
    }
    message.to = {{report.RecipDisplayName, to.value()}};
    message.cc = addressesIn(cc.value());
    message.bcc = addressesIn(bcc.value());
    if (report.開封)
        message.readReceiptTo = line.Sender;
    message.highPriority = report.重要;

    auto unsent = UnsentMessage::compose(message);
    if (!unsent) {
        session.fail(providerError(unsent.error()));
        return false;
    }
    const SmtpTlsMode tls = !route.useSsl                ? SmtpTlsMode::StartTlsWhenOffered
                            : line.SmtpPort == SmtpsPort ? SmtpTlsMode::ImplicitTls
                                                         : SmtpTlsMode::StartTlsRequired;
    const platform::SmtpSettings settings = smtpSettings(line, tls, session.environment());
    const auto sent = sendAs(line, &route, settings, unsent.value(), session);
    if (!sent) {
        failedOrStopped(sent.failure(), line, report.caption, unsent.value(), session,
                        providerError(sent.error()));
        return false;
    }
    return true;
}

} // namespace

void SendViaWebMail(const ReportToSend& report, SendSession& session) {
    session.log(sendStartedLine(report.caption));
    auto read = readWebMailLine(report.MailSoft);
    if (!read) {
        session.fail(read.error().message);
        return;
    }
    const WebMailParameters& line = read.value();
    if (line.oauth && line.hasPopWord) {
        session.fail(QStringLiteral("%1 の行では POP before SMTP（POPServer=）は使えません。")
                         .arg(OAuthExtraWord));
        return;
    }
    if (line.hasPopWord && !provePopAccount(line, report.caption, session))
        return;

    const WebMailRouteChoice routes = chooseWebMailRoutes(report.MailSoft);
    if (routes.smtpRoute) {
        if (sendThroughLineServer(report, line, session))
            succeed(report, line, session);
        return;
    }
    for (const ProviderRoute& route : routes.providers) {
        if (!sendThroughProvider(route, report, line, session))
            return;
    }
    succeed(report, line, session);
}

} // namespace reportmail
