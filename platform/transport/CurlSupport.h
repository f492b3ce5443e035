#pragma once

#include "platform/transport/SmtpTransportTypes.h"

#include <QHash>
#include <QString>
#include <chrono>
#include <curl/curl.h>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

// curl_global_init, once for the program.
void ensureCurlInitialised();

// Trusts `caFile` (when set) besides the system's store on `h`; `blobStorage` must outlive
// the transfer.
void trustCaFile(CURL* h, const QString& caFile, QByteArray& blobStorage);

// What a mail exchange needs of one connection.
struct CurlConnection {
    QString scheme; // "smtp", "smtps", "pop3", "pop3s"
    QString host;
    int port = 0;
    curl_usessl useSsl = CURLUSESSL_NONE;
    QString user;
    QString password;    // empty: no login
    QString bearerToken; // instead of a password: SASL XOAUTH2
    std::chrono::milliseconds connectTimeout{60'000};
    // The longest silence: no byte either way for this long ends the exchange, however long
    // a transfer that keeps moving takes.
    std::chrono::milliseconds deadline{60'000};
    QString caFile;
    MailTrace trace;
    const CancelFlag* cancel = nullptr;

    // The connection to a server of `settings` (SmtpSettings, Pop3Settings): its address,
    // account, timeouts, CA file and trace, with the protocol's scheme and TLS demand.
    template <typename Settings>
    static CurlConnection to(const Settings& settings, QString scheme, curl_usessl useSsl,
                             const CancelFlag* cancel) {
        CurlConnection connection;
        connection.scheme = std::move(scheme);
        connection.host = settings.host;
        connection.port = settings.port;
        connection.useSsl = useSsl;
        connection.user = settings.user;
        connection.password = settings.password;
        if constexpr (requires { settings.bearerToken; })
            connection.bearerToken = settings.bearerToken;
        connection.connectTimeout = settings.connectTimeout;
        connection.deadline = settings.deadline;
        connection.caFile = settings.caFile;
        connection.trace = settings.trace;
        connection.cancel = cancel;
        return connection;
    }
};

// The socket calls the session makes itself (CurlSocketsPosix.cpp): ending both directions of
// a connection at once, and closing it for libcurl.
void shutDownSocket(curl_socket_t socket);
int closeSocket(curl_socket_t socket);

// One libcurl easy handle set up for a mail exchange: certificates and host names are always
// verified, every silence of the exchange is held to one deadline (libcurl's own response
// timeout applies per reply, and a silent server after the message would cost it twice), the
// cancel flag is polled, and the dialogue is watched for what the caller needs to know
// afterwards.
class CurlMailSession {
public:
    // Fails for settings that cannot make a valid URL (a host holding "/" or "@", a bad port).
    static MailResult<std::unique_ptr<CurlMailSession>> open(const CurlConnection& connection);
    ~CurlMailSession();
    CurlMailSession(const CurlMailSession&) = delete;
    CurlMailSession& operator=(const CurlMailSession&) = delete;

    CURL* handle() const { return handle_; }

    // Runs the transfer; on failure gives the kind, libcurl's number and its text.
    MailStatus perform();

    // True when a password went out on a connection that was not encrypted.
    bool credentialsSentInClear() const { return credentialsInClear_; }
    // The first reply line to the last command with this verb ("STAT"), or empty.
    QString replyTo(const QString& verb) const { return replies_.value(verb); }

private:
    explicit CurlMailSession(const CurlConnection& connection);
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static int onSocketCreated(void* self, curl_socket_t sock, curlsocktype);
    static int onSocketClose(void* self, curl_socket_t sock);
    static int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* self);
    void watchLine(curl_infotype type, const QString& line);
    MailFailure failureFor(CURLcode code) const;
    QString untrustedText() const;
    QString serverText() const;        // "SMTPサーバー host"
    QString serverAndPortText() const; // "SMTPサーバー host のポート port"

    CurlConnection connection_;
    CURL* handle_ = nullptr;
    CURLU* url_ = nullptr;
    QByteArray caBlob_;
    std::vector<curl_socket_t> openSockets_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    std::chrono::steady_clock::time_point lastActivity_;
    curl_off_t sentSoFar_ = 0;
    curl_off_t receivedSoFar_ = 0;
    bool deadlinePassed_ = false;
    bool cancelled_ = false;
    bool encrypted_ = false;
    bool startTlsSent_ = false;
    bool inAuthentication_ = false;
    bool credentialsInClear_ = false;
    QString lastCommand_; // the verb of the last command sent, in upper case ("RCPT", "STLS")
    QString lastErrorReply_;
    QString refusedCommand_; // the command that lastErrorReply_ answered
    QString lastRecipient_;  // the address of the last RCPT sent
    QString refusedRecipient_;
    bool awaitingReply_ = false;
    QHash<QString, QString> replies_;
};

} // namespace platform
