// The loopback end of a browser sign-in, spoken to by Qt's own HTTP-less TCP client as a browser
// (and as a stray program) would.
#include "platform/transport/OAuthLoopback.h"

#include <QTcpSocket>
#include <QUrl>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

using namespace platform;

namespace {

// Sends `request` to the listener and reads its whole answer (it closes the connection); an
// empty request is a connection closed at once.
QByteArray exchange(const QString& redirectUri, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), QUrl(redirectUri).port());
    EXPECT_TRUE(socket.waitForConnected(5000)) << socket.errorString().toStdString();
    if (request.isEmpty()) {
        socket.disconnectFromHost();
        return {};
    }
    socket.write(request);
    EXPECT_TRUE(socket.waitForBytesWritten(5000));
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    return answer + socket.readAll();
}

struct Waited {
    std::optional<MailResult<QUrlQuery>> result;
};

} // namespace

TEST(OAuthLoopback, DropsStrayConnectionsAnswersOtherPathsAndTakesTheOneRedirect) {
    OAuthLoopbackListener listener;
    QString error;
    ASSERT_TRUE(listener.listen(error)) << error.toStdString();
    const QString uri = listener.redirectUri();
    ASSERT_TRUE(uri.startsWith(QStringLiteral("http://127.0.0.1:"))) << uri.toStdString();
    ASSERT_GT(QUrl(uri).port(), 0);

    Waited waited;
    std::thread waiting([&] {
        waited.result = listener.waitForRedirect(
            [](const QUrlQuery& query) -> std::optional<QString> {
                if (query.queryItemValue(QStringLiteral("state")) != QLatin1String("s1"))
                    return QStringLiteral("state が違います");
                return std::nullopt;
            },
            [] { return false; }, std::chrono::seconds(20));
    });

    // A program that connects and goes away again, and one that sends no request line.
    exchange(uri, QByteArray());
    EXPECT_TRUE(exchange(uri, "hello\r\n\r\n").isEmpty());
    const QByteArray icon = exchange(uri, "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(icon.startsWith("HTTP/1.1 404 Not Found\r\n")) << icon.toStdString();

    const QByteArray page =
        exchange(uri, "GET /?code=c%2B1&state=s1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    waiting.join();
    EXPECT_TRUE(page.startsWith("HTTP/1.1 200 OK\r\n")) << page.toStdString();
    const qsizetype body = page.indexOf("\r\n\r\n") + 4;
    EXPECT_TRUE(page.contains("Content-Length: " + QByteArray::number(page.size() - body)));
    EXPECT_TRUE(QString::fromUtf8(page).contains(QStringLiteral("サインインが終わりました。")));
    ASSERT_TRUE(waited.result && waited.result->ok());
    EXPECT_EQ(waited.result->value().queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded),
              QStringLiteral("c+1"));
    EXPECT_EQ(listener.redirectUri(), QStringLiteral("http://127.0.0.1:0/")) << "it stopped";
}
