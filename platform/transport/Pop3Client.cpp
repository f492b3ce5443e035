#include "platform/transport/Pop3Client.h"

#include "platform/transport/CurlSupport.h"

#include <QRegularExpression>

namespace platform {

MailResult<Pop3Login> popBeforeSmtp(const Pop3Settings& settings, const CancelFlag* cancel) {
    const CurlConnection connection = CurlConnection::to(
        settings,
        settings.tls == Pop3TlsMode::ImplicitTls ? QStringLiteral("pop3s") : QStringLiteral("pop3"),
        settings.tls == Pop3TlsMode::StlsWhenOffered ? CURLUSESSL_TRY : CURLUSESSL_ALL, cancel);

    auto opened = CurlMailSession::open(connection);
    if (!opened)
        return opened.failure();
    CurlMailSession& session = *opened.value();
    CURL* h = session.handle();
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "STAT");
    // STAT answers on its status line only; without NOBODY libcurl waits for a multi-line
    // body that never comes, past every timeout.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);

    MailStatus done = session.perform();
    if (!done)
        return done.failure();

    Pop3Login login;
    login.passwordSentInClear = session.credentialsSentInClear();
    // "+OK count size" (RFC 1939 section 5); libcurl sends QUIT after it.
    static const QRegularExpression statReply(QStringLiteral("^\\+OK (\\d+) (\\d+)"));
    const auto match = statReply.match(session.replyTo(QStringLiteral("STAT")));
    if (match.hasMatch()) {
        login.messageCount = match.captured(1).toInt();
        login.mailboxSize = match.captured(2).toLongLong();
    }
    return login;
}

} // namespace platform
