#pragma once

#include "platform/mail/MailEnvelope.h"
#include "platform/system/Result.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <utility>
#include <variant>

namespace platform {

// What kind of failure a mail transport met, so that a caller can react (retry without
// credentials when a server offers no TLS, say) without parsing the library's text.
enum class MailErrorKind {
    Connect,          // no connection: nothing listening, no route, program missing
    HostNotFound,     // the server's name could not be resolved
    Tls,              // the TLS handshake failed
    Untrusted,        // the server's certificate or host name did not verify
    Authentication,   // the server refused the account or password
    NoTlsOffered,     // TLS was needed (credentials, or required by the settings) but not offered
    RecipientRefused, // the server refused a recipient; nothing was sent
    MessageTooLarge,  // the server refused the message for its size
    ConnectionClosed, // the other side ended the connection in the middle of the exchange
    Timeout,          // the connection timeout ran out, or the other side fell silent too long
    Cancelled,        // the caller's cancel flag was raised
    Other,            // anything else: a refused message, a failing program
};

// `error.code` is the number of the layer underneath (libcurl's CURLcode, the sendmail
// program's exit status) and `error.message` says in Japanese what happened, naming the server
// and quoting its refusal after its reply code; it never holds a password.
struct MailFailure {
    MailErrorKind kind = MailErrorKind::Other;
    Error error;
};

template <typename T> class [[nodiscard]] MailResult {
public:
    MailResult(T value)
        : state_(std::move(value)) {}
    MailResult(MailFailure failure)
        : state_(std::move(failure)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<T>(state_); }
    const MailFailure& failure() const { return std::get<MailFailure>(state_); }
    MailErrorKind kind() const { return failure().kind; }
    const Error& error() const { return failure().error; }

private:
    std::variant<T, MailFailure> state_;
};

using MailStatus = MailResult<Done>;

// Receives the protocol dialogue line by line ("> " sent, "< " received, "* " libcurl's
// notes). The commands that carry a credential (AUTH and its SASL answers, PASS, APOP) are
// passed on as their verb and "****"; message content is never passed on.
using MailTrace = std::function<void(const QString& line)>;

// Raised from another thread to stop a transfer; the transport notices it within about a
// second (libcurl polls its progress callback at least that often).
using CancelFlag = std::atomic<bool>;

// Writes a whole message into `sink` and says whether it could; the Error names what failed
// (an attachment that could not be read, say). Called once for every send of the message, each
// time from the start, on a thread of its own while the transport reads what it writes.
using MailMessageProducer = std::function<Status(QIODevice& sink)>;

// The finished message: in memory, in a file, or written by a producer while it is sent, so a
// message with large attachments is never held whole and need not touch the disk first. Lines
// should end in CR LF; a bare LF is sent as CR LF.
class MailMessageSource {
public:
    static MailMessageSource fromBytes(QByteArray bytes) {
        MailMessageSource source;
        source.bytes_ = std::move(bytes);
        return source;
    }
    static MailMessageSource fromFile(QString path) {
        MailMessageSource source;
        source.filePath_ = std::move(path);
        return source;
    }
    static MailMessageSource fromProducer(MailMessageProducer producer) {
        MailMessageSource source;
        source.producer_ = std::move(producer);
        return source;
    }
    bool isFile() const { return !filePath_.isEmpty(); }
    bool isProducer() const { return static_cast<bool>(producer_); }
    const QByteArray& bytes() const { return bytes_; }
    const QString& filePath() const { return filePath_; }
    const MailMessageProducer& producer() const { return producer_; }

private:
    QByteArray bytes_;
    QString filePath_;
    MailMessageProducer producer_;
};

} // namespace platform
