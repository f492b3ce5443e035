#include "platform/transport/SmtpClient.h"

#include "platform/transport/CurlSupport.h"
#include "platform/transport/SmtpMessageReader.h"

#include <memory>

namespace platform {

namespace {

struct CurlStringList {
    curl_slist* list = nullptr;
    ~CurlStringList() { curl_slist_free_all(list); }
    bool append(const QByteArray& item) {
        curl_slist* grown = curl_slist_append(list, item.constData());
        if (grown)
            list = grown;
        return grown != nullptr;
    }
};

MailFailure invalidAddress(const QString& address) {
    return MailFailure{MailErrorKind::Other,
                       Error{CURLE_BAD_FUNCTION_ARGUMENT,
                             QStringLiteral("メールアドレス \"%1\" は使えません。").arg(address)}};
}

// RCPT and MAIL take a bare address; libcurl puts the angle brackets around it. A blank, a
// bracket or a line break would change the command, so such an address is refused here.
bool isBareAddress(const QString& address) {
    for (const QChar ch : address) {
        if (ch.isSpace() || ch.category() == QChar::Other_Control || ch == QLatin1Char('<') ||
            ch == QLatin1Char('>'))
            return false;
    }
    return true;
}

struct UploadState {
    SmtpMessageReader* reader = nullptr;
    QString readError;
};

size_t readMessage(char* buffer, size_t size, size_t count, void* userdata) {
    auto* state = static_cast<UploadState*>(userdata);
    auto got =
        state->reader->read(buffer, static_cast<qsizetype>(size) * static_cast<qsizetype>(count));
    if (!got) {
        state->readError = got.error().message;
        return CURL_READFUNC_ABORT;
    }
    return static_cast<size_t>(got.value());
}

} // namespace

MailStatus sendSmtp(const SmtpSettings& settings, const MailEnvelope& envelope,
                    const MailMessageSource& message, const CancelFlag* cancel) {
    if (!isBareAddress(envelope.sender))
        return invalidAddress(envelope.sender);
    if (envelope.recipients.isEmpty())
        return MailFailure{MailErrorKind::Other, Error{CURLE_BAD_FUNCTION_ARGUMENT,
                                                       QStringLiteral("宛先がありません。")}};
    for (const QString& recipient : envelope.recipients) {
        if (recipient.isEmpty() || !isBareAddress(recipient))
            return invalidAddress(recipient);
    }

    auto reader = SmtpMessageReader::open(message);
    if (!reader)
        return MailFailure{MailErrorKind::Other, Error{CURLE_READ_ERROR, reader.error().message}};

    const bool login = !settings.user.isEmpty();
    // Measured with libcurl 7.88: CURLUSESSL_TRY carries on in clear, AUTH included, when
    // the server offers no STARTTLS. So "when offered" only holds without a login.
    CurlConnection connection = CurlConnection::to(
        settings,
        settings.tls == SmtpTlsMode::ImplicitTls ? QStringLiteral("smtps") : QStringLiteral("smtp"),
        settings.tls == SmtpTlsMode::StartTlsWhenOffered && !login ? CURLUSESSL_TRY
                                                                   : CURLUSESSL_ALL,
        cancel);
    if (!login) {
        connection.password.clear();
        connection.bearerToken.clear();
    }

    auto opened = CurlMailSession::open(connection);
    if (!opened)
        return opened.failure();
    CurlMailSession& session = *opened.value();
    CURL* h = session.handle();

    CurlStringList recipients;
    for (const QString& recipient : envelope.recipients) {
        if (!recipients.append(recipient.toUtf8()))
            return MailFailure{MailErrorKind::Other,
                               Error{CURLE_OUT_OF_MEMORY, QStringLiteral("メモリが足りません。")}};
    }
    const QByteArray sender = envelope.sender.toUtf8();
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, sender.constData());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients.list);
    // CURLOPT_MAIL_RCPT_ALLLOWFAILS stays off: one refused recipient fails the send before DATA,
    // so no report reaches only some of its recipients with the failure unseen.
    UploadState upload{reader.value().get(), {}};
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &readMessage);
    curl_easy_setopt(h, CURLOPT_READDATA, &upload);

    MailStatus sent = session.perform();
    if (!sent && !upload.readError.isEmpty())
        return MailFailure{MailErrorKind::Other, Error{CURLE_READ_ERROR, upload.readError}};
    return sent;
}

} // namespace platform
