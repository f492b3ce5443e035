// The OAuth 2.0 sign-in against the test authorization server (TLS with the test CA) on
// 127.0.0.1, with stand-in browsers that follow, forge or never answer the redirect, and a
// server whose refusals carry an overlong text.
#include "platform/transport/OAuthSignIn.h"

#include "mailservers/OAuthTestServer.h"
#include "platform/transport/OAuthPkce.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace platform;
using namespace testsupport;

namespace {

// GoogleTest prints std::string readably, so Qt texts go through here before they are streamed
// into a failure message.
std::string text(const QString& value) {
    return value.toStdString();
}

// Reads the tokens file the server keeps. The line end is trimmed, so a file with one token
// compares equal to that token and a file with two does not. If the file cannot be opened the
// result is empty, and a comparison with a real token fails.
QString currentAccessTokens(const OAuthTestServer& server) {
    QFile file(server.accessTokensFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

// GoogleTest builds this fixture anew for each test, so the server's counters and tokens start
// afresh. Within one test the server stays the same and its counts add up.
class OAuthSignIn : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp skips the test body, so no test runs against missing
        // certificates or a server that did not start.
        ASSERT_TRUE(TestCertificates::shared().error.isEmpty());
        ASSERT_TRUE(server.started()) << text(server.startError());
        // Starting from the provider's own entry keeps its other settings, such as the offline
        // access checked below. The two endpoints must be replaced before use, or the tests would
        // talk to the real service.
        client.provider = oauthProvider(OAuthProviderId::Google);
        client.provider.authorizationEndpoint = server.authorizationEndpoint();
        client.provider.tokenEndpoint = server.tokenEndpoint();
        client.clientId = QStringLiteral("kwib-test-client");
        client.caFile = TestCertificates::shared().caFile;
        client.timeout = std::chrono::seconds(10);
    }

    // This wait is never cancelled, so what ends it is an answer, a failure or the 20 seconds.
    // Tests that need another ending change the returned copy.
    OAuthSignInWait waitFor(TestBrowser& browser) {
        OAuthSignInWait wait;
        wait.openBrowser = browser.opener();
        wait.cancelled = [] { return false; };
        wait.timeLimit = std::chrono::seconds(20);
        return wait;
    }

    OAuthTestServer server{TestCertificates::shared(), OAuthTestServer::Options{}};
    OAuthClient client;
};

} // namespace

TEST(OAuthPkce, S256ChallengeAndRandomTextsAreWhatRfc7636Asks) {
    // RFC 7636, Appendix B.
    EXPECT_EQ(pkceS256Challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              QByteArray("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    QSet<QByteArray> seen;
    // The set drops duplicates, so 50 entries after 50 draws means that no text came twice.
    for (int i = 0; i < 50; ++i) {
        const QByteArray verifier = randomUrlSafeText(32);
        // Base64 carries 6 bits a character: 32 bytes are 256 bits, which take 43 characters once
        // the padding is left off. RFC 7636 asks for at least 43, so fewer random bytes would make
        // the verifier too short.
        EXPECT_EQ(verifier.size(), 43);
        // The pattern is anchored at both ends, so a single '+', '/' or '=' fails it. Those
        // characters would need escaping in a URL.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]+$"))
                        .match(QString::fromLatin1(verifier))
                        .hasMatch());
        seen.insert(verifier);
    }
    EXPECT_EQ(seen.size(), 50);
}

// The steps build on one another: the refresh uses the token from the sign-in, and the revocation
// must come last because nothing can be refreshed after it.
TEST_F(OAuthSignIn, BrowserSignInGivesTokensThatRefreshUntilRevoked) {
    TestBrowser browser(TestCertificates::shared().caFile);
    const auto tokens = signInWithBrowser(client, QStringLiteral("me@gmail.com"), waitFor(browser));
    ASSERT_TRUE(tokens.ok()) << text(tokens.error().message);
    EXPECT_EQ(browser.timesOpened(), 1);
    const QJsonObject seen = browser.result();
    // This is the status of the page the browser ended on. The error text is printed along with
    // it, since a browser that failed on the way has no useful status.
    EXPECT_EQ(seen.value(QStringLiteral("status")).toInt(), 200)
        << text(seen.value(QStringLiteral("error")).toString());
    EXPECT_TRUE(seen.value(QStringLiteral("page"))
                    .toString()
                    .contains(QStringLiteral("このページを閉じて Kwib に戻ってください。")));
    // Google's sign-in address asks for offline access, so that a refresh token comes back.
    EXPECT_TRUE(seen.value(QStringLiteral("opened"))
                    .toString()
                    .contains(QStringLiteral("access_type=offline")));

    EXPECT_FALSE(tokens.value().refreshToken.isEmpty());
    // The whole file is compared, so the token handed to the caller must be the one the server
    // holds current, and the sole one.
    EXPECT_EQ(currentAccessTokens(server), tokens.value().accessToken);
    // The expiry is a point in time and not a number of seconds, so it can be compared with the
    // clock directly.
    EXPECT_GT(tokens.value().expiresAt,
              std::chrono::system_clock::now() + std::chrono::minutes(50));
    const QJsonObject stats = server.stats();
    EXPECT_EQ(stats.value(QStringLiteral("code_grants")).toInt(), 1);
    // The address given to signInWithBrowser must arrive at the server as the login hint.
    EXPECT_EQ(stats.value(QStringLiteral("login_hint")).toString(), QStringLiteral("me@gmail.com"));

    const auto refreshed = refreshAccessToken(client, tokens.value().refreshToken);
    ASSERT_TRUE(refreshed.ok()) << text(refreshed.error().message);
    EXPECT_NE(refreshed.value().accessToken, tokens.value().accessToken);
    EXPECT_EQ(refreshed.value().refreshToken, tokens.value().refreshToken); // not rotated: kept
    // After the refresh the file holds the new token alone, so the first access token is no longer
    // current.
    EXPECT_EQ(currentAccessTokens(server), refreshed.value().accessToken);

    server.revokeEverything();
    const auto revoked = refreshAccessToken(client, tokens.value().refreshToken);
    ASSERT_FALSE(revoked.ok());
    // A revoked grant is reported as an authentication failure, not as a network one. The server's
    // error code is passed on in the text, but the refresh token that was sent must not be.
    EXPECT_EQ(revoked.kind(), MailErrorKind::Authentication);
    EXPECT_TRUE(revoked.error().message.contains(QStringLiteral("invalid_grant")));
    EXPECT_FALSE(revoked.error().message.contains(tokens.value().refreshToken));
}

// Both halves use the fixture's one server, so the grant count carries over: 1 after the first
// half, and still 1 after the second, whose code is refused.
TEST_F(OAuthSignIn, ForgedAnswerIsTurnedAwayAndInterceptedCodeRefused) {
    {
        // A forged answer reaches the listener first; the wait goes on to the browser's own.
        TestBrowser forger(TestCertificates::shared().caFile);
        forger.forgeState(QStringLiteral("forged-state"));
        TestBrowser browser(TestCertificates::shared().caFile);
        // The thread lives outside the callback so that openBrowser returns at once and the
        // sign-in can go on to wait for its answer.
        std::thread inTurn;
        OAuthSignInWait wait = waitFor(browser);
        wait.openBrowser = [&](const QString& url) {
            // The address is captured by value, because the callback's reference may be gone by
            // the time the thread runs. The two browsers are captured by reference and outlive the
            // join below.
            inTurn = std::thread([&forger, &browser, url] {
                forger.opener()(url);
                // Asking for the forger's result before starting the second browser keeps the two
                // answers in order. Without it the true answer could win the race and the forged
                // one would test nothing.
                forger.result();
                browser.opener()(url);
            });
        };
        const auto tokens = signInWithBrowser(client, {}, wait);
        // If the browser was never opened, the thread was never started and join() would throw.
        ASSERT_TRUE(inTurn.joinable());
        // The join comes before the tokens are checked: a failing ASSERT leaves the function, and
        // destroying a thread that is still joinable ends the program.
        inTurn.join();
        ASSERT_TRUE(tokens.ok()) << text(tokens.error().message);
        EXPECT_EQ(forger.result().value(QStringLiteral("status")).toInt(), 400);
        EXPECT_TRUE(forger.result()
                        .value(QStringLiteral("page"))
                        .toString()
                        .contains(QStringLiteral("（state が一致しません）")))
            << text(forger.result().value(QStringLiteral("page")).toString());
        EXPECT_EQ(browser.result().value(QStringLiteral("status")).toInt(), 200);
        EXPECT_EQ(currentAccessTokens(server), tokens.value().accessToken);
        // One grant in all shows that the forged answer did not lead to a code exchange.
        EXPECT_EQ(server.stats().value(QStringLiteral("code_grants")).toInt(), 1);
    }
    {
        // A code obtained by another party's request: our verifier does not fit its challenge.
        TestBrowser browser(TestCertificates::shared().caFile);
        browser.swapCode();
        const auto tokens = signInWithBrowser(client, {}, waitFor(browser));
        ASSERT_FALSE(tokens.ok());
        EXPECT_EQ(tokens.kind(), MailErrorKind::Authentication);
        EXPECT_TRUE(tokens.error().message.contains(QStringLiteral("PKCE")))
            << text(tokens.error().message);
        const QJsonObject stats = server.stats();
        EXPECT_EQ(stats.value(QStringLiteral("code_grants")).toInt(), 1); // the one above
        // The server's own record shows that the refusal came from its check of the verifier, and
        // not from a test on the client's side.
        EXPECT_TRUE(stats.value(QStringLiteral("problems"))
                        .toArray()
                        .contains(QStringLiteral("invalid_grant: PKCE verification failed")));
    }
}

TEST(OAuthSignInRefusal, ServicesOwnTextIsCutToItsPrintableStart) {
    // 200,000 characters with line breaks, control and format characters, and characters
    // outside the BMP, as a broken or hostile token endpoint might send.
    QString unit = QStringLiteral("エラー😀\r\n\t") + QChar(0x01) + QChar(0x7f) + QChar(0x202e);
    // The doubled blanks and the line break are there to be collapsed: the text is expected back
    // as "Token refused: " with single spaces.
    QString description = QStringLiteral("  Token  refused:\n");
    while (description.size() < 200'000)
        description += unit;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    OAuthTestServer::Options options;
    options.refusalDescriptionFile = folder.filePath(QStringLiteral("description.txt"));
    {
        // The block closes the file, and so flushes it, before the server is started with its
        // path.
        QFile file(options.refusalDescriptionFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(description.toUtf8());
    }
    // The refusal text is an option given when the server is built, so this test makes its own
    // server instead of using the fixture's.
    const OAuthTestServer server(TestCertificates::shared(), options);
    ASSERT_TRUE(server.started()) << text(server.startError());
    OAuthClient client;
    client.provider = oauthProvider(OAuthProviderId::Google);
    client.provider.authorizationEndpoint = server.authorizationEndpoint();
    client.provider.tokenEndpoint = server.tokenEndpoint();
    client.clientId = QStringLiteral("kwib-test-client");
    client.caFile = TestCertificates::shared().caFile;

    const auto refused = refreshAccessToken(client, QStringLiteral("rt-never-issued"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.kind(), MailErrorKind::Authentication);
    const QString message = refused.error().message;
    // Between two repeats stand a line break, a tab, two control characters and a format
    // character. The whole run must come out as one space.
    const qsizetype start = message.indexOf(QStringLiteral("Token refused: エラー😀 エラー😀"));
    ASSERT_GE(start, 0) << text(message.left(400));
    EXPECT_TRUE(message.contains(QStringLiteral("invalid_grant")));
    // Everything from the server's text to the end of the message is examined, so nothing may
    // follow the ellipsis.
    const QString shown = message.mid(start);
    ASSERT_TRUE(shown.endsWith(QStringLiteral("…"))) << text(shown);
    // chopped(1) takes off the ellipsis, and toUcs4 counts an emoji as one character instead of
    // two UTF-16 units. The cleaned text is 15 characters and then 5 for each repeat, so character
    // 300 is a blank; the lower bound of 295 leaves room for trimming it.
    EXPECT_LE(shown.chopped(1).toUcs4().size(), 300);
    EXPECT_GE(shown.chopped(1).toUcs4().size(), 295);
    EXPECT_TRUE(shown.isValidUtf16()) << "no half of a pair";
    // Plain blanks are the one kind of white space allowed. Line breaks, tabs and the direction
    // override U+202E all fail here.
    for (const char32_t c : shown.toUcs4())
        EXPECT_TRUE(QChar::isPrint(c) && (c == U' ' || !QChar::isSpace(c)))
            << "U+" << std::hex << static_cast<unsigned>(c);
}

TEST_F(OAuthSignIn, WaitEndsOnCancelOrTimeLimitAndOnlyHttpsEndpointsAreUsed) {
    QStringList opened;
    OAuthSignInWait wait;
    wait.openBrowser = [&opened](const QString& url) { opened << url; }; // never comes back
    // Atomic, because the test's second thread sets it while the sign-in polls it.
    std::atomic<bool> cancel{false};
    wait.cancelled = [&cancel] { return cancel.load(); };

    wait.timeLimit = std::chrono::milliseconds(400);
    auto began = std::chrono::steady_clock::now();
    const auto timedOut = signInWithBrowser(client, {}, wait);
    ASSERT_FALSE(timedOut.ok());
    EXPECT_EQ(timedOut.kind(), MailErrorKind::Timeout);
    // Two seconds is far below the client's 10 second timeout, so it must be the 400 ms limit that
    // ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));

    // With 30 seconds allowed, an end within two seconds can come from the cancel flag alone.
    wait.timeLimit = std::chrono::seconds(30);
    std::thread canceller([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    began = std::chrono::steady_clock::now();
    const auto cancelled = signInWithBrowser(client, {}, wait);
    canceller.join();
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.kind(), MailErrorKind::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
    // Each of the two waits opened the browser once.
    ASSERT_EQ(opened.size(), 2);
    EXPECT_TRUE(opened[0].startsWith(server.authorizationEndpoint() + QStringLiteral("?")));
    EXPECT_TRUE(opened[0].contains(QStringLiteral("code_challenge_method=S256")));
    EXPECT_TRUE(opened[0].contains(QStringLiteral("redirect_uri=http%3A%2F%2F127.0.0.1%3A")));

    // The code, the verifier and the secret never go over plain HTTP.
    client.provider.tokenEndpoint = QStringLiteral("http://127.0.0.1:1/token");
    const auto plain = signInWithBrowser(client, {}, wait);
    ASSERT_FALSE(plain.ok());
    EXPECT_TRUE(plain.error().message.contains(QStringLiteral("https://")));
    EXPECT_EQ(opened.size(), 2);
}
