#include "platform/transport/OAuthLoopback.h"

#include <QUrl>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr qsizetype LongestRequest = qsizetype{16} * 1024;
constexpr std::chrono::milliseconds RequestReadTime{5'000};
constexpr std::chrono::milliseconds LingerTime{1'000};
constexpr int PollMs = 100;

MailFailure failure(MailErrorKind kind, const QString& text) {
    return MailFailure{kind, Error{0, text}};
}

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Whether `fd` has something to read (or has been closed by the peer) within `ms`.
bool readable(int fd, int ms) {
    pollfd wanted{fd, POLLIN, 0};
    int ready = 0;
    do
        ready = ::poll(&wanted, 1, ms);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

int millisecondsUntil(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, PollMs));
}

// A connection the browser made, closed when it goes out of scope.
class Connection {
public:
    explicit Connection(int fd)
        : fd_(fd) {}
    ~Connection() { ::close(fd_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// The request line and headers, or nothing for a client that sends no whole request in time.
QByteArray readRequestHead(const Connection& connection) {
    QByteArray head;
    const auto until = Clock::now() + RequestReadTime;
    char buffer[4096];
    while (!head.contains("\r\n\r\n") && head.size() < LongestRequest) {
        if (Clock::now() >= until)
            return {};
        if (!readable(connection.fd(), millisecondsUntil(until)))
            continue;
        const ssize_t got = ::recv(connection.fd(), buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return {}; // closed, or failed, before the request was whole
        head.append(buffer, got);
    }
    return head.contains("\r\n\r\n") ? head : QByteArray();
}

void answer(const Connection& connection, const QByteArray& status, const QString& body) {
    const QByteArray bytes = body.toUtf8();
    QByteArray response = "HTTP/1.1 " + status + "\r\n";
    response += "Content-Type: text/html; charset=utf-8\r\n";
    response += "Cache-Control: no-store\r\n";
    response += "Connection: close\r\n";
    response += "Content-Length: " + QByteArray::number(bytes.size()) + "\r\n\r\n";
    response += bytes;
    for (qsizetype sent = 0; sent < response.size();) {
        const ssize_t wrote = ::send(connection.fd(), response.constData() + sent,
                                     static_cast<size_t>(response.size() - sent), MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return; // the browser went away; nothing more to tell it
        sent += wrote;
    }
    // Closed only once the browser has closed its side (or a moment has passed): closing with
    // its unread bytes still queued would reset the connection and could lose the page.
    ::shutdown(connection.fd(), SHUT_WR);
    const auto until = Clock::now() + LingerTime;
    char buffer[1024];
    while (Clock::now() < until) {
        if (!readable(connection.fd(), millisecondsUntil(until)))
            continue;
        const ssize_t got = ::recv(connection.fd(), buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno != EINTR))
            return;
    }
}

QString page(const QString& heading, const QString& detail) {
    return QStringLiteral("<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"utf-8\">"
                          "<title>Kwib</title></head><body><h1>%1</h1><p>%2</p>"
                          "<p>このページを閉じて Kwib に戻ってください。</p></body></html>")
        .arg(heading.toHtmlEscaped(), detail.toHtmlEscaped());
}

} // namespace

OAuthLoopbackListener::OAuthLoopbackListener() = default;

OAuthLoopbackListener::~OAuthLoopbackListener() {
    stop();
}

void OAuthLoopbackListener::stop() {
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
}

bool OAuthLoopbackListener::listen(QString& error) {
    stop();
    const QString cannot = QStringLiteral("サインインの応答を受ける準備ができません: ");
    // Non-blocking, so a connection that is gone again between the poll and the accept does not
    // hold the wait up.
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket_ < 0) {
        error = cannot + systemError();
        return false;
    }
    // The address literal, not "localhost": a name could resolve elsewhere or to IPv6 only.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0; // a port the system picks
    socklen_t length = sizeof address;
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_, SOMAXCONN) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error = cannot + systemError();
        stop();
        return false;
    }
    port_ = ntohs(address.sin_port);
    return true;
}

QString OAuthLoopbackListener::redirectUri() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(socket_ >= 0 ? port_ : 0);
}

MailResult<QUrlQuery> OAuthLoopbackListener::waitForRedirect(const Judge& judge,
                                                             const std::function<bool()>& cancelled,
                                                             std::chrono::milliseconds timeLimit) {
    if (socket_ < 0)
        return failure(MailErrorKind::Other,
                       QStringLiteral("サインインの応答を受ける準備がありません。"));
    const auto until = Clock::now() + timeLimit;
    for (;;) {
        if (cancelled && cancelled()) {
            stop();
            return failure(MailErrorKind::Cancelled,
                           QStringLiteral("サインインが取り消されました。"));
        }
        if (Clock::now() >= until) {
            stop();
            return failure(MailErrorKind::Timeout,
                           QStringLiteral("サインインの待ち時間（%1 秒）が過ぎました。")
                               .arg((timeLimit.count() + 999) / 1000));
        }
        if (!readable(socket_, PollMs))
            continue;
        const int accepted = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0)
            continue;
        const Connection connection(accepted);
        const QByteArray head = readRequestHead(connection);
        const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
        if (requestLine.size() != 3 || !requestLine[1].startsWith('/'))
            continue; // not a browser's request: drop it, keep waiting
        const QUrl target(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(requestLine[1]),
                          QUrl::StrictMode);
        if (requestLine[0] != "GET" || !target.isValid() || target.path() != QLatin1String("/")) {
            // A browser asks for its icon, say; that is not the redirect.
            answer(connection, "404 Not Found",
                   page(QStringLiteral("ページがありません。"), QString()));
            continue;
        }
        const QUrlQuery query(target.query(QUrl::FullyEncoded));
        const std::optional<QString> refused = judge(query);
        if (refused)
            answer(connection, "400 Bad Request",
                   page(QStringLiteral("サインインできませんでした。"), *refused));
        else
            answer(connection, "200 OK",
                   page(QStringLiteral("サインインが終わりました。"),
                        QStringLiteral("Kwib がメールを送信します。")));
        stop();
        if (refused)
            return failure(MailErrorKind::Authentication, *refused);
        return query;
    }
}

} // namespace platform
