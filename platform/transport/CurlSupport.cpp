#include "platform/transport/CurlSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <mutex>

namespace platform {

namespace {

MailFailure settingsFailure(const QString& message) {
    return MailFailure{MailErrorKind::Connect, Error{CURLE_URL_MALFORMAT, message}};
}

// SMTP replies "4xx"/"5xx"; POP3 replies "-ERR".
bool isErrorReply(const QString& line) {
    if (line.startsWith(QLatin1String("-ERR")))
        return true;
    return line.size() >= 3 && (line[0] == QLatin1Char('4') || line[0] == QLatin1Char('5')) &&
           line[1].isDigit() && line[2].isDigit();
}

bool isPositiveReply(const QString& line) {
    return line.startsWith(QLatin1String("+OK")) || line.startsWith(QLatin1Char('2'));
}

// A refusal because of the message's size: 552 (RFC 5321 section 4.2.2) or the enhanced codes
// for a message too big for the system or over its limit (RFC 3463: 5.3.4, 5.2.3).
bool isTooLargeReply(const QString& line) {
    static const QRegularExpression tooLarge(QStringLiteral("^552\\b|\\b[45]\\.(3\\.4|2\\.3)\\b"));
    return !line.isEmpty() && tooLarge.match(line).hasMatch();
}

// "2 秒", or milliseconds where a limit is not whole seconds.
QString durationText(std::chrono::milliseconds span) {
    if (span.count() % 1000 == 0)
        return QStringLiteral("%1 秒").arg(span.count() / 1000);
    return QStringLiteral("%1 ミリ秒").arg(span.count());
}

// A server's "go on" during SASL: "334 ..." in SMTP (RFC 4954), "+ ..." in POP3 (RFC 5034).
bool isContinuation(const QString& line) {
    return line.startsWith(QLatin1String("334")) || line == QLatin1String("+") ||
           line.startsWith(QLatin1String("+ "));
}

} // namespace

void ensureCurlInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void trustCaFile(CURL* h, const QString& caFile, QByteArray& blobStorage) {
    if (caFile.isEmpty())
        return;
    // CURLOPT_CAINFO replaces the default bundle; with OpenSSL the default CA folder stays in
    // use beside it. Where the build has no CA folder, join both into one blob.
    char* defaultPath = nullptr;
    char* defaultBundle = nullptr;
    curl_easy_getinfo(h, CURLINFO_CAPATH, &defaultPath);
    curl_easy_getinfo(h, CURLINFO_CAINFO, &defaultBundle);
    if (defaultPath || !defaultBundle) {
        curl_easy_setopt(h, CURLOPT_CAINFO, QFile::encodeName(caFile).constData());
        return;
    }
    QFile system(QString::fromLocal8Bit(defaultBundle));
    QFile own(caFile);
    if (system.open(QIODevice::ReadOnly))
        blobStorage = system.readAll() + '\n';
    if (own.open(QIODevice::ReadOnly))
        blobStorage += own.readAll();
    curl_blob blob{blobStorage.data(), static_cast<size_t>(blobStorage.size()), CURL_BLOB_NOCOPY};
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
}

CurlMailSession::CurlMailSession(const CurlConnection& connection)
    : connection_(connection) {}

CurlMailSession::~CurlMailSession() {
    if (handle_)
        curl_easy_cleanup(handle_);
    if (url_)
        curl_url_cleanup(url_);
}

MailResult<std::unique_ptr<CurlMailSession>> CurlMailSession::open(const CurlConnection& c) {
    ensureCurlInitialised();
    if (c.host.isEmpty())
        return settingsFailure(QStringLiteral("メールサーバーの名前がありません。"));
    for (const QChar ch : c.host) {
        // Anything beyond a host name or an address literal could change what the URL means.
        if (!(ch.isLetterOrNumber() || ch == QLatin1Char('.') || ch == QLatin1Char('-') ||
              ch == QLatin1Char(':') || ch == QLatin1Char('[') || ch == QLatin1Char(']')) ||
            ch.unicode() > 0x7f)
            return settingsFailure(
                QStringLiteral("メールサーバーの名前 \"%1\" は使えません。").arg(c.host));
    }
    if (c.port < 1 || c.port > 65535)
        return settingsFailure(QStringLiteral("ポート番号 %1 は使えません。").arg(c.port));

    std::unique_ptr<CurlMailSession> session(new CurlMailSession(c));
    session->url_ = curl_url();
    session->handle_ = curl_easy_init();
    if (!session->url_ || !session->handle_)
        // Without the library, its text says why no handle could be had.
        return MailFailure{
            MailErrorKind::Other,
            Error{CURLE_OUT_OF_MEMORY, QString::fromUtf8(curl_easy_strerror(CURLE_OUT_OF_MEMORY))}};

    QString host = c.host;
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    CURLU* url = session->url_;
    if (curl_url_set(url, CURLUPART_SCHEME, c.scheme.toUtf8().constData(), 0) != CURLUE_OK ||
        curl_url_set(url, CURLUPART_HOST, host.toUtf8().constData(), 0) != CURLUE_OK ||
        curl_url_set(url, CURLUPART_PORT, QByteArray::number(c.port).constData(), 0) != CURLUE_OK)
        return settingsFailure(
            QStringLiteral("メールサーバーの名前 \"%1\" は使えません。").arg(c.host));

    CURL* h = session->handle_;
    curl_easy_setopt(h, CURLOPT_CURLU, url);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, c.scheme.toUtf8().constData());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L); // runs on worker threads
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, session->errorBuffer_);
    curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(c.useSsl));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    trustCaFile(h, c.caFile, session->caBlob_);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(c.connectTimeout.count()));
    // No limit on the whole transfer: a large report on a slow link may take long. The
    // deadline is for silences, watched in onProgress; a reply that is waited for is one.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 0L);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     static_cast<long>((c.deadline.count() + 999) / 1000));
    // QUIT goes out before perform() returns, still under the deadline and the cancel flag;
    // a connection left for curl_easy_cleanup() would wait for the server's reply to QUIT
    // once more, with no callback to stop it.
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, &CurlMailSession::onSocketCreated);
    curl_easy_setopt(h, CURLOPT_SOCKOPTDATA, session.get());
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &CurlMailSession::onSocketClose);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, session.get());
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CurlMailSession::onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, session.get());
    // The dialogue is watched through the debug callback; nothing goes to stderr.
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &CurlMailSession::onDebug);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, session.get());
    if (!c.user.isEmpty() && !c.bearerToken.isEmpty()) {
        // Only XOAUTH2: libcurl would otherwise prefer OAUTHBEARER where a server offers both,
        // and the mail services this is for document XOAUTH2.
        curl_easy_setopt(h, CURLOPT_USERNAME, c.user.toUtf8().constData());
        curl_easy_setopt(h, CURLOPT_XOAUTH2_BEARER, c.bearerToken.toUtf8().constData());
        curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, "AUTH=XOAUTH2");
    } else if (!c.user.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, c.user.toUtf8().constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, c.password.toUtf8().constData());
    }
    session->encrypted_ = c.scheme.endsWith(QLatin1Char('s'));
    return session;
}

MailStatus CurlMailSession::perform() {
    lastActivity_ = std::chrono::steady_clock::now();
    const CURLcode code = curl_easy_perform(handle_);
    if (code == CURLE_OK)
        return Done{};
    return failureFor(code);
}

int CurlMailSession::onProgress(void* self, curl_off_t, curl_off_t received, curl_off_t,
                                curl_off_t sent) {
    auto* session = static_cast<CurlMailSession*>(self);
    const auto now = std::chrono::steady_clock::now();
    if (sent != session->sentSoFar_ || received != session->receivedSoFar_) {
        session->sentSoFar_ = sent;
        session->receivedSoFar_ = received;
        session->lastActivity_ = now;
    }
    if (session->connection_.cancel && session->connection_.cancel->load())
        session->cancelled_ = true;
    else if (now - session->lastActivity_ >= session->connection_.deadline)
        session->deadlinePassed_ = true;
    else
        return 0;
    // Aborting still has libcurl say QUIT and wait for the answer. The server is silent or
    // the user has given up, so end the link now: the QUIT then fails at once.
    for (const curl_socket_t sock : session->openSockets_)
        shutDownSocket(sock);
    return 1;
}

// The sockets are tracked from creation to close (CURLINFO_ACTIVESOCKET knows nothing before
// the transfer ends), so a shutdown never meets a number that has been reused meanwhile.
int CurlMailSession::onSocketCreated(void* self, curl_socket_t sock, curlsocktype) {
    static_cast<CurlMailSession*>(self)->openSockets_.push_back(sock);
    return CURL_SOCKOPT_OK;
}

int CurlMailSession::onSocketClose(void* self, curl_socket_t sock) {
    auto& open = static_cast<CurlMailSession*>(self)->openSockets_;
    open.erase(std::remove(open.begin(), open.end(), sock), open.end());
    return closeSocket(sock);
}

int CurlMailSession::onDebug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
    auto* session = static_cast<CurlMailSession*>(self);
    // Bytes on the wire, the TLS handshake's included: the link is not silent.
    if (type != CURLINFO_TEXT)
        session->lastActivity_ = std::chrono::steady_clock::now();
    if (type != CURLINFO_TEXT && type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT)
        return 0; // message content and TLS records are neither watched nor traced
    const QByteArray bytes(data, static_cast<qsizetype>(size));
    for (const QByteArray& line : bytes.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.isEmpty())
            session->watchLine(type, text);
    }
    return 0;
}

void CurlMailSession::watchLine(curl_infotype type, const QString& line) {
    QString traced;
    if (type == CURLINFO_HEADER_OUT) {
        const QString verb = line.section(QLatin1Char(' '), 0, 0).toUpper();
        const bool continuation = inAuthentication_;
        const bool secret = continuation || verb == QLatin1String("AUTH") ||
                            verb == QLatin1String("PASS") || verb == QLatin1String("APOP");
        if (secret && !encrypted_)
            credentialsInClear_ = true;
        if (continuation) {
            traced = QStringLiteral("> ****");
        } else {
            lastCommand_ = verb;
            awaitingReply_ = true;
            if (verb == QLatin1String("RCPT"))
                lastRecipient_ = line.section(QLatin1Char('<'), 1).section(QLatin1Char('>'), 0, 0);
            if (verb == QLatin1String("AUTH"))
                traced = QStringLiteral("> AUTH %1 ****").arg(line.section(QLatin1Char(' '), 1, 1));
            else if (secret)
                traced = QStringLiteral("> %1 ****").arg(verb);
            else
                traced = QStringLiteral("> ") + line;
            if (verb == QLatin1String("AUTH"))
                inAuthentication_ = true;
            if (verb == QLatin1String("STARTTLS") || verb == QLatin1String("STLS"))
                startTlsSent_ = true;
        }
    } else if (type == CURLINFO_HEADER_IN) {
        if (awaitingReply_ && !lastCommand_.isEmpty())
            replies_.insert(lastCommand_, line);
        awaitingReply_ = false;
        if (isErrorReply(line) && lastErrorReply_.isEmpty()) {
            // The first refusal is the cause; later ones answer RSET or QUIT.
            lastErrorReply_ = line;
            refusedCommand_ = lastCommand_;
            refusedRecipient_ = lastRecipient_;
        }
        if (inAuthentication_ && !isContinuation(line))
            inAuthentication_ = false;
        // A positive answer to STARTTLS/STLS is followed by the handshake; a failed
        // handshake ends the transfer, so from here on the link is encrypted.
        if (startTlsSent_ && !encrypted_ &&
            (lastCommand_ == QLatin1String("STARTTLS") || lastCommand_ == QLatin1String("STLS")) &&
            isPositiveReply(line))
            encrypted_ = true;
        traced = QStringLiteral("< ") + line;
    } else {
        traced = QStringLiteral("* ") + line;
    }
    if (connection_.trace)
        connection_.trace(traced);
}

QString CurlMailSession::serverText() const {
    const QString role = connection_.scheme.startsWith(QLatin1String("pop3"))
                             ? QStringLiteral("POPサーバー")
                             : QStringLiteral("SMTPサーバー");
    return role + QLatin1Char(' ') + connection_.host;
}

QString CurlMailSession::serverAndPortText() const {
    return serverText() + QStringLiteral(" のポート ") + QString::number(connection_.port);
}

MailFailure CurlMailSession::failureFor(CURLcode code) const {
    // libcurl's own texts are English; what a user reads is said here in the program's words,
    // from what the exchange showed. The server's own refusal is quoted after its reply code.
    const auto failure = [code](MailErrorKind kind, const QString& text) {
        return MailFailure{kind, Error{code, text}};
    };
    const QString reply = lastErrorReply_.isEmpty()
                              ? QString()
                              : QStringLiteral("（サーバーの応答: %1）").arg(lastErrorReply_);
    if (cancelled_)
        return MailFailure{
            MailErrorKind::Cancelled,
            Error{CURLE_ABORTED_BY_CALLBACK, QStringLiteral("送信が取り消されました。")}};
    if (deadlinePassed_)
        return MailFailure{
            MailErrorKind::Timeout,
            Error{CURLE_OPERATION_TIMEDOUT,
                  QStringLiteral("%1 からの応答が %2のあいだ途絶えました。")
                      .arg(serverAndPortText(), durationText(connection_.deadline))}};

    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
        return failure(MailErrorKind::HostNotFound,
                       QStringLiteral("%1 の名前が見つかりませんでした（DNS で引けません）。")
                           .arg(serverText()));
    case CURLE_COULDNT_CONNECT: {
        long osError = 0;
        curl_easy_getinfo(handle_, CURLINFO_OS_ERRNO, &osError);
        const QString why = osError == ECONNREFUSED ? QStringLiteral("（接続を拒否されました）")
                            : osError == ENETUNREACH || osError == EHOSTUNREACH
                                ? QStringLiteral("（サーバーまでの経路がありません）")
                                : QString();
        return failure(
            MailErrorKind::Connect,
            QStringLiteral("%1 に接続できませんでした%2。").arg(serverAndPortText(), why));
    }
    case CURLE_OPERATION_TIMEDOUT: {
        curl_off_t connected = 0;
        curl_easy_getinfo(handle_, CURLINFO_CONNECT_TIME_T, &connected);
        if (connected > 0)
            return failure(MailErrorKind::Timeout,
                           QStringLiteral("%1 からの応答が %2のあいだ途絶えました。")
                               .arg(serverAndPortText(), durationText(connection_.deadline)));
        return failure(MailErrorKind::Connect,
                       QStringLiteral("%1 に接続できませんでした（%2待っても応答がありません）。")
                           .arg(serverAndPortText(), durationText(connection_.connectTimeout)));
    }
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return failure(MailErrorKind::Untrusted, untrustedText());
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
        return failure(MailErrorKind::Tls,
                       QStringLiteral("%1 と暗号化（TLS）した接続を始められませんでした。")
                           .arg(serverAndPortText()));
    case CURLE_USE_SSL_FAILED:
        return failure(MailErrorKind::NoTlsOffered,
                       QStringLiteral("%1 が暗号化（STARTTLS）に対応していないため、送りません"
                                      "でした。")
                           .arg(serverAndPortText()));
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
        return failure(MailErrorKind::Authentication,
                       QStringLiteral("%1 がアカウントまたはパスワードを受け付けませんでした%2。")
                           .arg(serverText(), reply));
    default:
        break;
    }
    if (refusedCommand_ == QLatin1String("RCPT"))
        return failure(MailErrorKind::RecipientRefused,
                       QStringLiteral("%1 が宛先 %2 を受け付けませんでした%3。")
                           .arg(serverText(), refusedRecipient_, reply));
    if (isTooLargeReply(lastErrorReply_))
        return failure(MailErrorKind::MessageTooLarge,
                       QStringLiteral("%1 がメールを大きすぎるとして受け付けませんでした%2。")
                           .arg(serverText(), reply));
    if (!lastErrorReply_.isEmpty())
        return failure(
            MailErrorKind::Other,
            QStringLiteral("%1 が送信を受け付けませんでした%2。").arg(serverText(), reply));
    switch (code) {
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_PARTIAL_FILE:
        return failure(MailErrorKind::ConnectionClosed,
                       QStringLiteral("%1 が途中で接続を切りました。").arg(serverAndPortText()));
    case CURLE_OUT_OF_MEMORY:
        return failure(MailErrorKind::Other, QStringLiteral("メモリが足りません。"));
    default:
        return failure(MailErrorKind::Other,
                       QStringLiteral("%1 とのやり取りが失敗しました（エラー番号 %2）。")
                           .arg(serverAndPortText())
                           .arg(static_cast<int>(code)));
    }
}

QString CurlMailSession::untrustedText() const {
    // The chain's verdict (OpenSSL's X509_V_* numbers). A chain that does not verify fails the
    // handshake with its own number; libcurl checks the host name after a good handshake and
    // leaves the verdict at its starting value, 1, when the name does not match (62 is OpenSSL's
    // own number for that).
    long verdict = -1;
    curl_easy_getinfo(handle_, CURLINFO_SSL_VERIFYRESULT, &verdict);
    QString why;
    switch (verdict) {
    case 0:
    case 1:
    case 62: // X509_V_ERR_HOSTNAME_MISMATCH
        return QStringLiteral("%1 の証明書は別の名前のサーバーのものです。接続を中止しました。")
            .arg(serverText());
    case 9: // X509_V_ERR_CERT_NOT_YET_VALID
        why = QStringLiteral("まだ有効期間に入っていません");
        break;
    case 10: // X509_V_ERR_CERT_HAS_EXPIRED
        why = QStringLiteral("有効期限が切れています");
        break;
    case 18: // X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT
    case 19: // X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN
        why = QStringLiteral("信頼されていない自己署名の証明書です");
        break;
    case 20: // X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY
    case 21: // X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE
        why = QStringLiteral("信頼している認証局が発行したものではありません");
        break;
    case 23: // X509_V_ERR_CERT_REVOKED
        why = QStringLiteral("失効しています");
        break;
    default:
        why = verdict > 0 ? QStringLiteral("検証エラー %1").arg(verdict) : QString();
        break;
    }
    return QStringLiteral("%1 の証明書を信頼できないため、接続を中止しました%2。")
        .arg(serverText(),
             why.isEmpty() ? QString() : QStringLiteral("（") + why + QStringLiteral("）"));
}

} // namespace platform
