// The loopback end of a browser sign-in, spoken to by Qt's own HTTP-less TCP client as a browser
// (and as a stray program) would.
#include "platform/transport/OAuthLoopback.h"

#include <QTcpSocket>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace platform;

namespace {

std::unique_ptr<QTcpSocket> connectTo(const QString& redirectUri) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QStringLiteral("127.0.0.1"), QUrl(redirectUri).port());
    EXPECT_TRUE(socket->waitForConnected(5000)) << socket->errorString().toStdString();
    return socket;
}

// Sends `request` to the listener and reads its whole answer (it closes the connection); an
// empty request is a connection closed at once.
QByteArray exchange(const QString& redirectUri, const QByteArray& request) {
    const auto socket = connectTo(redirectUri);
    if (request.isEmpty()) {
        socket->disconnectFromHost();
        return {};
    }
    socket->write(request);
    EXPECT_TRUE(socket->waitForBytesWritten(5000));
    QByteArray answer;
    while (socket->state() == QAbstractSocket::ConnectedState && socket->waitForReadyRead(5000))
        answer += socket->readAll();
    return answer + socket->readAll();
}

QByteArray redirect(const QByteArray& query) {
    return "GET /?" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// The sign-in's judge in small: state "s1" is ours; with it, an error refuses the sign-in.
RedirectVerdict judge(const QUrlQuery& query) {
    if (query.queryItemValue(QStringLiteral("state")) != QLatin1String("s1"))
        return RedirectVerdict::notOurs(QStringLiteral("state が違います"));
    if (query.hasQueryItem(QStringLiteral("error")))
        return RedirectVerdict::refused(QStringLiteral("断られました"));
    return RedirectVerdict::taken();
}

// A listener waiting on its own thread, as the sign-in waits.
class Waiting {
public:
    explicit Waiting(std::chrono::milliseconds timeLimit) {
        QString error;
        listening_ = listener_.listen(error);
        EXPECT_TRUE(listening_) << error.toStdString();
        uri_ = listener_.redirectUri();
        if (listening_)
            thread_ = std::thread(
                [this, timeLimit] { result_ = listener_.waitForRedirect(&judge, {}, timeLimit); });
    }
    ~Waiting() {
        if (thread_.joinable())
            thread_.join();
    }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

    const QString& uri() const { return uri_; }
    const MailResult<QUrlQuery>& result() {
        thread_.join();
        return *result_;
    }
    QString uriAfterwards() const { return listener_.redirectUri(); }

private:
    OAuthLoopbackListener listener_;
    bool listening_ = false;
    QString uri_;
    std::optional<MailResult<QUrlQuery>> result_;
    std::thread thread_;
};

} // namespace

TEST(OAuthLoopback, StrayRequestsGetErrorPagesAndTheWaitGoesOnToTheAwaitedAnswer) {
    Waiting waiting(std::chrono::seconds(20));
    ASSERT_TRUE(waiting.uri().startsWith(QStringLiteral("http://127.0.0.1:")))
        << waiting.uri().toStdString();
    ASSERT_GT(QUrl(waiting.uri()).port(), 0);

    // A program that connects and goes away again gets nothing; everything else gets a page.
    exchange(waiting.uri(), QByteArray());
    const QByteArray longQuery(OAuthLoopbackListener::LongestRequest, 'a');
    const struct {
        const char* what;
        QByteArray request;
        QByteArray status;
        QString says;
    } strays[] = {
        {"not HTTP", "hello\r\n\r\n", "400 Bad Request", QStringLiteral("要求を読めません。")},
        {"another path", "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n", "404 Not Found",
         QStringLiteral("ページがありません。")},
        {"another method", "POST /?code=c&state=s1 HTTP/1.1\r\n\r\n", "404 Not Found",
         QStringLiteral("ページがありません。")},
        {"a wrong state", redirect("code=c&state=s2"), "400 Bad Request",
         QStringLiteral("state が違います")},
        {"no state", redirect("code=c"), "400 Bad Request", QStringLiteral("state が違います")},
        // Our state, but the request is longer than the listener takes: refused all the same.
        {"too long", redirect("code=c&state=s1&pad=" + longQuery), "431 Request Header Fields",
         QStringLiteral("要求が長すぎます。")},
        {"endless headers", "GET /?code=c&state=s1 HTTP/1.1\r\nX: " + longQuery, "431 Request",
         QStringLiteral("要求が長すぎます。")},
    };
    for (const auto& stray : strays) {
        const QByteArray answer = exchange(waiting.uri(), stray.request);
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 " + stray.status))
            << stray.what << ": " << answer.left(200).data();
        EXPECT_TRUE(QString::fromUtf8(answer).contains(stray.says)) << stray.what;
    }

    const QByteArray page = exchange(waiting.uri(), redirect("code=c%2B1&state=s1"));
    EXPECT_TRUE(page.startsWith("HTTP/1.1 200 OK\r\n")) << page.toStdString();
    const qsizetype body = page.indexOf("\r\n\r\n") + 4;
    EXPECT_TRUE(page.contains("Content-Length: " + QByteArray::number(page.size() - body)));
    EXPECT_TRUE(QString::fromUtf8(page).contains(QStringLiteral("サインインが終わりました。")));
    const auto& result = waiting.result();
    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    EXPECT_EQ(result.value().queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded),
              QStringLiteral("c+1"));
    EXPECT_EQ(waiting.uriAfterwards(), QStringLiteral("http://127.0.0.1:0/")) << "it stopped";
}

TEST(OAuthLoopback, AnAwaitedAnswerThatRefusesEndsTheWait) {
    Waiting waiting(std::chrono::seconds(20));
    const QByteArray page = exchange(waiting.uri(), redirect("error=access_denied&state=s1"));
    EXPECT_TRUE(page.startsWith("HTTP/1.1 400 Bad Request\r\n")) << page.toStdString();
    EXPECT_TRUE(QString::fromUtf8(page).contains(QStringLiteral("断られました")));
    const auto& result = waiting.result();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.kind(), MailErrorKind::Authentication);
    EXPECT_EQ(result.error().message, QStringLiteral("断られました"));
}

TEST(OAuthLoopback, SilentAndSlowConnectionsNeitherHoldUpTheAnswerNorPileUp) {
    // Served one at a time with a few seconds each, these would outlast the time limit.
    Waiting waiting(std::chrono::seconds(10));
    constexpr int past = 8;
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < OAuthLoopbackListener::MostConnections + past; ++i) {
        silent.push_back(connectTo(waiting.uri()));
        if (i % 2 == 1) { // a request begun and never finished
            silent.back()->write("GET /?state=s1");
            EXPECT_TRUE(silent.back()->waitForBytesWritten(5000));
        }
    }
    // Past the cap, the connections idle longest are closed by the listener: as many as went
    // past it, the first one among them, and never the newest.
    const auto closedCount = [&silent] {
        int closed = 0;
        for (const auto& socket : silent) {
            if (socket->state() == QAbstractSocket::ConnectedState)
                socket->waitForReadyRead(1); // notices a close
            closed += socket->state() == QAbstractSocket::ConnectedState ? 0 : 1;
        }
        return closed;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (closedCount() < past && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(closedCount(), past);
    EXPECT_NE(silent.front()->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(silent.back()->state(), QAbstractSocket::ConnectedState);

    const QByteArray page = exchange(waiting.uri(), redirect("code=c&state=s1"));
    EXPECT_TRUE(page.startsWith("HTTP/1.1 200 OK\r\n")) << page.toStdString();
    const auto& result = waiting.result();
    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    EXPECT_EQ(result.value().queryItemValue(QStringLiteral("code")), QStringLiteral("c"));
}
