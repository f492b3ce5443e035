/*
 * Waits for a browser's sign-in redirect with Qt's blocking socket calls, so no event loop is
 * needed. listen() creates the server whose port redirectUri() reports; waitForRedirect() then
 * takes one connection at a time, reads the request head, sorts out what is not the redirect, lets
 * the judge decide on the query and answers with a page. Cancelling, timing out and a judged
 * redirect all close the server, so another sign-in starts with listen() again.
 */
#include "platform/transport/OAuthLoopback.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace platform {

namespace {

constexpr qsizetype LongestRequest = qsizetype{16} * 1024;
constexpr int RequestReadMs = 5'000;
constexpr int PollMs = 100;

MailFailure failure(MailErrorKind kind, const QString& text) {
    return MailFailure{kind, Error{0, text}};
}

// The request line and headers, or nothing for a client that sends no whole request in time.
QByteArray readRequestHead(QTcpSocket& socket) {
    QByteArray head;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(RequestReadMs);
    while (!head.contains("\r\n\r\n") && head.size() < LongestRequest) {
        // waitForReadyRead() returns false both after 100 ms without data and when the client has
        // gone; only a client still connected, with time left of its 5 seconds, is waited for
        // again.
        if (std::chrono::steady_clock::now() >= until || !socket.waitForReadyRead(PollMs)) {
            if (socket.state() != QAbstractSocket::ConnectedState ||
                std::chrono::steady_clock::now() >= until)
                return {};
            continue;
        }
        head += socket.readAll();
    }
    return head.contains("\r\n\r\n") ? head : QByteArray();
}

void answer(QTcpSocket& socket, const QByteArray& status, const QString& body) {
    const QByteArray bytes = body.toUtf8();
    QByteArray response = "HTTP/1.1 " + status + "\r\n";
    response += "Content-Type: text/html; charset=utf-8\r\n";
    response += "Cache-Control: no-store\r\n";
    response += "Connection: close\r\n";
    response += "Content-Length: " + QByteArray::number(bytes.size()) + "\r\n\r\n";
    response += bytes;
    socket.write(response);
    socket.flush();
    // Without an event loop nothing else sends the buffered rest; a failed or 5-second wait gives
    // up on it.
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(RequestReadMs)) {
    }
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(1'000);
}

// Both texts are escaped because the detail can be the judge's reason, and the single two-argument
// arg() keeps a "%1" inside them from being replaced.
QString page(const QString& heading, const QString& detail) {
    return QStringLiteral("<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"utf-8\">"
                          "<title>Kwib</title></head><body><h1>%1</h1><p>%2</p>"
                          "<p>このページを閉じて Kwib に戻ってください。</p></body></html>")
        .arg(heading.toHtmlEscaped(), detail.toHtmlEscaped());
}

} // namespace

OAuthLoopbackListener::OAuthLoopbackListener() = default;
OAuthLoopbackListener::~OAuthLoopbackListener() = default;

bool OAuthLoopbackListener::listen(QString& error) {
    server_ = std::make_unique<QTcpServer>();
    // The address literal, not "localhost": a name could resolve elsewhere or to IPv6 only.
    if (!server_->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        // The text is taken before the reset; a null server_ then makes waitForRedirect() fail at
        // once.
        error =
            QStringLiteral("サインインの応答を受ける準備ができません: ") + server_->errorString();
        server_.reset();
        return false;
    }
    return true;
}

// Holds a usable port only between a successful listen() and the end of the wait; otherwise the
// port reads 0.
QString OAuthLoopbackListener::redirectUri() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(server_ ? server_->serverPort() : 0);
}

// `judge` must be callable, while `cancelled` may be empty. Cancelling and the time limit are
// checked between clients, so a slow client can delay either by the 5 seconds its request may
// take.
MailResult<QUrlQuery> OAuthLoopbackListener::waitForRedirect(const Judge& judge,
                                                             const std::function<bool()>& cancelled,
                                                             std::chrono::milliseconds timeLimit) {
    if (!server_)
        return failure(MailErrorKind::Other,
                       QStringLiteral("サインインの応答を受ける準備がありません。"));
    const auto until = std::chrono::steady_clock::now() + timeLimit;
    for (;;) {
        if (cancelled && cancelled()) {
            server_->close();
            return failure(MailErrorKind::Cancelled,
                           QStringLiteral("サインインが取り消されました。"));
        }
        if (std::chrono::steady_clock::now() >= until) {
            server_->close();
            // Rounded up to whole seconds: 1500 ms is shown as 2.
            return failure(MailErrorKind::Timeout,
                           QStringLiteral("サインインの待ち時間（%1 秒）が過ぎました。")
                               .arg((timeLimit.count() + 999) / 1000));
        }
        if (!server_->waitForNewConnection(PollMs))
            continue;
        std::unique_ptr<QTcpSocket> socket(server_->nextPendingConnection());
        if (!socket)
            continue;
        const QByteArray head = readRequestHead(*socket);
        // An empty head gives one empty part and is dropped below; "GET /?code=abc HTTP/1.1" gives
        // three, the second being the target.
        const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
        if (requestLine.size() != 3 || !requestLine[1].startsWith('/'))
            continue; // not a browser's request: drop it, keep waiting
        const QUrl target(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(requestLine[1]),
                          QUrl::StrictMode);
        if (requestLine[0] != "GET" || !target.isValid() || target.path() != QLatin1String("/")) {
            // A browser asks for its icon, say; that is not the redirect.
            answer(*socket, "404 Not Found",
                   page(QStringLiteral("ページがありません。"), QString()));
            continue;
        }
        // Left percent-encoded, so a "%26" inside a value is not taken for the "&" between two
        // items.
        const QUrlQuery query(target.query(QUrl::FullyEncoded));
        const std::optional<QString> refused = judge(query);
        if (refused)
            answer(*socket, "400 Bad Request",
                   page(QStringLiteral("サインインできませんでした。"), *refused));
        else
            answer(*socket, "200 OK",
                   page(QStringLiteral("サインインが終わりました。"),
                        QStringLiteral("Kwib がメールを送信します。")));
        server_->close();
        if (refused)
            return failure(MailErrorKind::Authentication, *refused);
        return query;
    }
}

} // namespace platform
