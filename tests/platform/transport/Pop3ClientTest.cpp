// POP before SMTP against real Dovecot servers on 127.0.0.1.
#include "platform/transport/Pop3Client.h"

#include "mailservers/MailServers.h"

#include <chrono>
#include <curl/curl.h>
#include <gtest/gtest.h>

using namespace platform;
using namespace testsupport;

namespace {

// One constant serves both the servers and the clients, so the traces can be searched for exactly
// what was sent.
const QString password = QStringLiteral("pop-S3cret");

// The port is a parameter of its own because one server can listen on two, and because one test
// points it at a port where nothing listens.
Pop3Settings settingsFor(const Pop3TestServer& server, int port, Pop3TlsMode tls) {
    Pop3Settings settings;
    settings.host = server.host();
    settings.port = port;
    settings.tls = tls;
    settings.user = QStringLiteral("popuser");
    settings.password = password;
    settings.caFile = TestCertificates::shared().caFile;
    settings.connectTimeout = std::chrono::seconds(5);
    settings.deadline = std::chrono::seconds(10);
    return settings;
}

class Pop3Client : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TestCertificates::shared().error.isEmpty()); }
    // EXPECT is used because an ASSERT cannot stand in a function that returns a value. The tests
    // therefore assert started() again before they use the server.
    std::unique_ptr<Pop3TestServer> start(bool offerStls, bool implicitTlsPort = false) {
        Pop3TestServer::Options options;
        options.offerStls = offerStls;
        options.implicitTlsPort = implicitTlsPort;
        options.password = password;
        auto server = std::make_unique<Pop3TestServer>(TestCertificates::shared(), options);
        EXPECT_TRUE(server->started()) << server->startError().toStdString();
        return server;
    }
};

} // namespace

// Three ways to log in: upgraded by STLS, encrypted from the first byte, and in clear because the
// server has no TLS to offer.
TEST_F(Pop3Client, LogsInAndCountsTheMailbox) {
    auto withTls = start(true, true);
    auto clearOnly = start(false);
    ASSERT_TRUE(withTls->started() && clearOnly->started());
    const QByteArray message("Subject: waiting\r\n\r\nbody\r\n");
    // Both deliveries must be done before the logins, since STAT reports what is waiting at that
    // moment.
    ASSERT_TRUE(withTls->deliver(message));
    ASSERT_TRUE(withTls->deliver(message));

    // The expected count is kept per row because the mailboxes differ: two messages on the server
    // with TLS, none on the other. The size is worked out from the count.
    struct Row {
        const char* name;
        Pop3Settings settings;
        Pop3TestServer* server;
        int messages;
        bool inClear;
    };
    // The first two rows log in to the same mailbox one after the other. Both expect two messages,
    // so a login must leave the mailbox as it was.
    const Row rows[] = {
        {"STLS offered", settingsFor(*withTls, withTls->port(), Pop3TlsMode::StlsWhenOffered),
         withTls.get(), 2, false},
        {"implicit TLS port",
         settingsFor(*withTls, withTls->implicitTlsPort(), Pop3TlsMode::ImplicitTls), withTls.get(),
         2, false},
        {"server without TLS: the login goes in clear and says so",
         settingsFor(*clearOnly, clearOnly->port(), Pop3TlsMode::StlsWhenOffered), clearOnly.get(),
         0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QStringList trace;
        // The row is const, so a copy takes the trace callback. The callback refers to this
        // round's list and must not outlive it.
        Pop3Settings settings = row.settings;
        settings.trace = [&trace](const QString& line) { trace << line; };
        const auto login = popBeforeSmtp(settings);
        ASSERT_TRUE(login.ok()) << login.error().message.toStdString() << "\n"
                                << row.server->log().toStdString();
        EXPECT_EQ(login.value().passwordSentInClear, row.inClear);
        EXPECT_EQ(login.value().messageCount, row.messages);
        // The message is 26 bytes long, so the size must be 52 where two are waiting and 0 in the
        // empty mailbox.
        EXPECT_EQ(login.value().mailboxSize, row.messages * message.size());
        // The trace must hide the password even where the login itself goes in clear.
        EXPECT_FALSE(trace.join(QLatin1Char('\n')).contains(password));
        // Finding the STAT command shows that the trace did record the dialogue, so the check for
        // the password is not passed by an empty list.
        EXPECT_TRUE(trace.join(QLatin1Char('\n')).contains(QStringLiteral("> STAT")));
    }
    // Dovecot itself saw the STLS login encrypted.
    EXPECT_TRUE(withTls->log().contains(QStringLiteral("TLS"))) << withTls->log().toStdString();
    // The mode follows from the port number alone and needs no server: 995 is encrypted from the
    // start, 110 is upgraded if the server offers it.
    EXPECT_TRUE(Pop3Settings::tlsModeForPort(995) == Pop3TlsMode::ImplicitTls);
    EXPECT_TRUE(Pop3Settings::tlsModeForPort(110) == Pop3TlsMode::StlsWhenOffered);
}

TEST_F(Pop3Client, FailuresAreReportedWithTheirKind) {
    // Dovecot delays every later login from an address after a failed one, so the wrong
    // password gets a server of its own.
    auto forWrongPassword = start(true);
    auto withTls = start(true);
    auto clearOnly = start(false);
    ASSERT_TRUE(forWrongPassword->started() && withTls->started() && clearOnly->started());

    // Takes the settings by value, changes one thing and returns the copy, so that a row differs
    // from a working setup just in the point it tests.
    auto with = [](Pop3Settings settings, auto change) {
        change(settings);
        return settings;
    };
    struct Row {
        const char* name;
        Pop3Settings settings;
        MailErrorKind kind;
        long code;
    };
    // The last row borrows the host of a running server but uses a port where nothing listens,
    // which gives a refused connection rather than an unknown name.
    const Row rows[] = {
        {"wrong password",
         with(
             settingsFor(*forWrongPassword, forWrongPassword->port(), Pop3TlsMode::StlsWhenOffered),
             [](Pop3Settings& s) { s.password = QStringLiteral("wrong-password"); }),
         MailErrorKind::Authentication, CURLE_LOGIN_DENIED},
        {"certificate from a CA the client does not trust",
         with(settingsFor(*withTls, withTls->port(), Pop3TlsMode::StlsWhenOffered),
              [](Pop3Settings& s) { s.caFile = TestCertificates::shared().otherCaFile; }),
         MailErrorKind::Untrusted, CURLE_PEER_FAILED_VERIFICATION},
        {"STLS required, none offered",
         settingsFor(*clearOnly, clearOnly->port(), Pop3TlsMode::StlsRequired),
         MailErrorKind::NoTlsOffered, CURLE_USE_SSL_FAILED},
        {"server down", settingsFor(*withTls, unusedLoopbackPort(), Pop3TlsMode::StlsWhenOffered),
         MailErrorKind::Connect, CURLE_COULDNT_CONNECT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto before = std::chrono::steady_clock::now();
        const auto login = popBeforeSmtp(row.settings);
        // Four seconds is below both the 5 second connect timeout and the 10 second deadline, so a
        // failure must be reported when it happens and not when time runs out.
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4));
        ASSERT_FALSE(login.ok());
        EXPECT_EQ(login.kind(), row.kind) << login.error().message.toStdString();
        EXPECT_EQ(login.error().code, row.code) << login.error().message.toStdString();
        // Told in the program's words, naming the POP server; libcurl's English stays out.
        EXPECT_TRUE(
            login.error().message.startsWith(QStringLiteral("POPサーバー ") + row.settings.host))
            << login.error().message.toStdString();
        // The expected code is turned into libcurl's own sentence for it, which must not show up
        // in the message.
        EXPECT_FALSE(login.error().message.contains(
            QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(row.code)))))
            << login.error().message.toStdString();
        // In the first row this is the wrong password, since the row's own settings are asked. A
        // mistyped password is to be hidden like a correct one.
        EXPECT_FALSE(login.error().message.contains(row.settings.password));
    }
    // Where STLS was required and missing, no login was even tried.
    EXPECT_FALSE(clearOnly->log().contains(QStringLiteral("popuser")))
        << clearOnly->log().toStdString();
}
