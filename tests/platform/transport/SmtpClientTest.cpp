// The SMTP client against real aiosmtpd servers on 127.0.0.1.
#include "platform/transport/SmtpClient.h"

#include "mailservers/MailServers.h"
#include "platform/transport/SmtpMessageReader.h"
#include "support/TestFolder.h"

#include <QFile>
#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <thread>

using namespace platform;
using namespace testsupport;
using Mode = SmtpTestServer::Mode;

namespace {

const QString account = QStringLiteral("kwib-user");
// The non-ASCII part makes the login depend on the password being sent as UTF-8.
const QString password = QStringLiteral("S3cret-パス");

// Lines that need dot-stuffing, Japanese UTF-8 and a line of its own with a dot.
QByteArray sampleMessage() {
    // SMTP ends a message at a line with a lone dot, so the client must double a leading dot: "."
    // goes out as ".." and ".leading dot" as "..leading dot". Without that the message would stop
    // after its Japanese line.
    return QByteArray("From: sender@example.jp\r\nTo: to@example.jp\r\nSubject: test\r\n"
                      "Content-Type: text/plain; charset=UTF-8\r\n\r\n") +
           QStringLiteral("障害報告の本文です。\r\n").toUtf8() +
           QByteArray(".\r\n..two dots\r\n.leading dot\r\nend\r\n");
}

const MailEnvelope envelope{QStringLiteral("sender@example.jp"),
                            {QStringLiteral("to@example.jp"), QStringLiteral("cc@example.jp"),
                             QStringLiteral("hidden-bcc@example.jp")}};

// Without a login the account and password stay empty, so the client has nothing to authenticate
// with.
SmtpSettings settingsFor(const SmtpTestServer& server, SmtpTlsMode tls, bool login) {
    SmtpSettings settings;
    settings.host = server.host();
    settings.port = server.port();
    settings.tls = tls;
    if (login) {
        settings.user = account;
        settings.password = password;
    }
    settings.caFile = TestCertificates::shared().caFile;
    settings.connectTimeout = std::chrono::seconds(5);
    settings.deadline = std::chrono::seconds(10);
    return settings;
}

// Neither the password nor any base64 form a SASL mechanism would carry may appear.
void expectNoSecretIn(const QString& text) {
    EXPECT_FALSE(text.contains(password)) << text.toStdString();
    // LOGIN sends the password by itself, while PLAIN sends a NUL, the account, a NUL and the
    // password in one piece. Base64 of the two differs, so both are searched for.
    for (const QByteArray& secret :
         {password.toUtf8(), QByteArray('\0' + account.toUtf8() + '\0' + password.toUtf8())})
        EXPECT_FALSE(text.contains(QString::fromLatin1(secret.toBase64()))) << text.toStdString();
}

// The English words left in a failure's text once what it quotes is taken out: the server's
// own reply (after "サーバーの応答: "), the server's name, addresses and quoted values. The
// protocol names the program's own sentences use are not counted.
QStringList englishWordsIn(QString text, const QString& host) {
    const qsizetype quoted = text.indexOf(QStringLiteral("（サーバーの応答: "));
    // The server's reply runs to the end of the text, so all from there on is cut. Without a
    // quoted reply indexOf gives -1 and the whole text is examined.
    if (quoted >= 0)
        text.truncate(quoted);
    // Names such as "localhost" would otherwise count as English words.
    text.remove(host);
    // Takes out three kinds of quoted value: text in double quotes, text in Japanese brackets, and
    // anything with an @ in the middle.
    static const QRegularExpression values(
        QStringLiteral("\"[^\"]*\"|「[^」]*」|[^\\s「」\"]+@[^\\s「」\"]+"));
    text.remove(values);
    // A word needs two letters, so a single letter is not reported. The list below must grow if
    // the program's sentences use another protocol name.
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    static const QStringList ours = {QStringLiteral("SMTP"), QStringLiteral("POP"),
                                     QStringLiteral("TLS"), QStringLiteral("STARTTLS"),
                                     QStringLiteral("DNS")};
    QStringList found;
    for (const auto& match : word.globalMatch(text)) {
        if (!ours.contains(match.captured()))
            found << match.captured();
    }
    return found;
}

// The fixture checks the certificates and holds a folder. Servers are started by the tests
// themselves, because the modes and accounts they need differ.
class SmtpClient : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TestCertificates::shared().error.isEmpty()); }

    // Options left out are passed as empty texts. The server comes back even if it failed to
    // start, so callers must assert started() before going on.
    std::unique_ptr<SmtpTestServer>
    start(Mode mode, const QString& user = {}, const QString& secret = {},
          const QString& mechanisms = QStringLiteral("PLAIN,LOGIN")) {
        SmtpTestServer::Options options;
        options.mode = mode;
        options.user = user;
        options.password = secret;
        options.mechanisms = mechanisms;
        auto server = std::make_unique<SmtpTestServer>(TestCertificates::shared(), options);
        EXPECT_TRUE(server->started()) << server->startError().toStdString();
        return server;
    }
    TestFolder folder;
};

} // namespace

// The rows vary the kind of encryption, the login mechanism and the source of the message
// together. Whatever the mix, the server must receive the same bytes and recipients.
TEST_F(SmtpClient, SendsTheExactBytesToEveryEnvelopeRecipient) {
    struct Row {
        const char* name;
        Mode mode;
        QString mechanisms;
        SmtpTlsMode tls;
        bool login;
        bool fromFile;
        bool expectEncrypted;
    };
    // The last row sends unencrypted, which is accepted because it has no login. With a login the
    // same TLS mode is refused, as the table of failures below shows.
    const Row rows[] = {
        {"STARTTLS required, AUTH PLAIN", Mode::StartTls, QStringLiteral("PLAIN"),
         SmtpTlsMode::StartTlsRequired, true, false, true},
        {"STARTTLS required, AUTH LOGIN", Mode::StartTls, QStringLiteral("LOGIN"),
         SmtpTlsMode::StartTlsRequired, true, true, true},
        {"STARTTLS when offered, offered", Mode::StartTls, QStringLiteral("PLAIN,LOGIN"),
         SmtpTlsMode::StartTlsWhenOffered, true, false, true},
        {"implicit TLS with AUTH", Mode::ImplicitTls, QStringLiteral("PLAIN,LOGIN"),
         SmtpTlsMode::ImplicitTls, true, true, true},
        {"plain server, no login", Mode::Plain, QStringLiteral("PLAIN,LOGIN"),
         SmtpTlsMode::StartTlsWhenOffered, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new server for each row, so the count of one received message does not depend on the
        // rows before.
        auto server = start(row.mode, account, password, row.mechanisms);
        ASSERT_TRUE(server->started());
        SmtpSettings settings = settingsFor(*server, row.tls, row.login);
        QStringList trace;
        settings.trace = [&trace](const QString& line) { trace << line; };

        const QByteArray message = sampleMessage();
        const QString path = folder.file(QStringLiteral("message.eml"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(message) == message.size());
        // The file must be closed before the send, or part of the message could still sit in the
        // write buffer when the client reads it.
        file.close();
        const MailMessageSource source = row.fromFile ? MailMessageSource::fromFile(path)
                                                      : MailMessageSource::fromBytes(message);

        const MailStatus sent = sendSmtp(settings, envelope, source);
        ASSERT_TRUE(sent.ok()) << sent.error().message.toStdString();

        const auto received = server->received();
        ASSERT_EQ(received.size(), 1);
        // The dots doubled by the client are taken out again by the server, so a message that
        // travelled correctly is byte for byte the original.
        EXPECT_EQ(received[0].content, message);
        EXPECT_EQ(received[0].mailFrom, envelope.sender);
        EXPECT_EQ(received[0].recipients, envelope.recipients); // the Bcc address included
        // This is what the server saw, not what the client believes about the connection.
        EXPECT_EQ(received[0].encrypted, row.expectEncrypted);
        EXPECT_EQ(received[0].authenticatedAs, row.login ? account : QString());
        const QString dialogue = trace.join(QLatin1Char('\n'));
        if (row.login) {
            // The AUTH command must be in the trace, otherwise the search for secrets would pass
            // on a trace that recorded nothing.
            EXPECT_TRUE(dialogue.contains(QStringLiteral("> AUTH "))) << dialogue.toStdString();
        }
        expectNoSecretIn(dialogue);
    }
}

TEST_F(SmtpClient, BareLineFeedsGoOutAsCrLfSoALoneDotCannotEndTheMessage) {
    auto server = start(Mode::Plain);
    ASSERT_TRUE(server->started());
    // It also begins with a dot, which needs stuffing although no line break comes before it.
    const QByteArray message(".Subject: lf\n\nfirst\n.\nafter the dot\r\n..\n");
    const MailStatus sent = sendSmtp(settingsFor(*server, SmtpTlsMode::StartTlsWhenOffered, false),
                                     envelope, MailMessageSource::fromBytes(message));
    ASSERT_TRUE(sent.ok()) << sent.error().message.toStdString();
    const auto received = server->received();
    ASSERT_EQ(received.size(), 1);
    // Each of the five bare line feeds has become CR LF, and the one that already was CR LF has
    // not gained a second CR. The line with the lone dot arrives as content, and the text after it
    // is still there.
    EXPECT_EQ(received[0].content,
              QByteArray(".Subject: lf\r\n\r\nfirst\r\n.\r\nafter the dot\r\n..\r\n"));
}

TEST_F(SmtpClient, LargeFileIsStreamedWhole) {
    auto server = start(Mode::ImplicitTls, account, password);
    ASSERT_TRUE(server->started());
    QByteArray message("Subject: large\r\n\r\n");
    // The number is padded on the left with dots to 8 characters, as in ".......0". The file ends
    // up with about 39,000 lines, so the numbers have five digits at most and every one of these
    // lines needs dot-stuffing.
    for (int line = 0; message.size() < 3 * 1024 * 1024; ++line)
        message += QByteArray::number(line).rightJustified(8, '.') + QByteArray(70, 'x') + "\r\n";
    const QString path = folder.file(QStringLiteral("large.eml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(message) == message.size());
    file.close();
    const MailStatus sent = sendSmtp(settingsFor(*server, SmtpTlsMode::ImplicitTls, true), envelope,
                                     MailMessageSource::fromFile(path));
    ASSERT_TRUE(sent.ok()) << sent.error().message.toStdString();
    const auto received = server->received();
    ASSERT_EQ(received.size(), 1);
    // Compared inside EXPECT_TRUE, so a failure does not print three megabytes twice.
    EXPECT_TRUE(received[0].content == message);
}

namespace {

// A message well beyond the pipe between a producer and the transport, with lines that need
// dot-stuffing, written in pieces of changing sizes.
QByteArray producedMessage() {
    QByteArray message("Subject: produced\r\n\r\n");
    for (int line = 0; message.size() < 5 * SmtpMessageReader::PipeCapacity / 2; ++line)
        message += (line % 97 == 0 ? QByteArray(".") : QByteArray()) +
                   QByteArray::number(line).rightJustified(8, '0') + QByteArray(68, 'z') + "\r\n";
    return message;
}

Status writeInPieces(const QByteArray& message, QIODevice& sink) {
    // The sizes are used in turn and then again from the start. They range from a single byte to
    // 300,000, so line breaks and leading dots fall on changing places within a piece.
    const qsizetype pieces[] = {1, 77, 4096, 300'000, 13};
    qsizetype at = 0;
    for (size_t i = 0; at < message.size(); ++i) {
        // The last piece is cut to what is left, so the read never goes past the end of the
        // message.
        const qsizetype size = std::min(pieces[i % std::size(pieces)], message.size() - at);
        // A short write means that the sink takes no more. The producer must then stop and return
        // the error, not try again.
        if (sink.write(message.constData() + at, size) != size)
            return Error{1, sink.errorString()};
        at += size;
    }
    return success();
}

} // namespace

TEST_F(SmtpClient, ProducerIsStreamedWholeOnEverySend) {
    auto server = start(Mode::ImplicitTls, account, password);
    ASSERT_TRUE(server->started());
    const QByteArray message = producedMessage();
    // Atomic, because the producer may run on another thread than the test.
    std::atomic<int> runs{0};
    // The producer refers to the message and the counter on this stack frame, so both must live
    // until the last send is over.
    const auto source = MailMessageSource::fromProducer([&](QIODevice& sink) {
        ++runs;
        return writeInPieces(message, sink);
    });
    const SmtpSettings settings = settingsFor(*server, SmtpTlsMode::ImplicitTls, true);
    // The same source is sent twice. The producer must be run again for the second send, since the
    // first one used up all it wrote.
    for (int send = 0; send < 2; ++send) {
        const MailStatus sent = sendSmtp(settings, envelope, source);
        ASSERT_TRUE(sent.ok()) << sent.error().message.toStdString();
    }
    // Exactly one run per send: no trial run to learn the size, and no second message served from
    // a kept copy.
    EXPECT_EQ(runs.load(), 2);
    const auto received = server->received();
    ASSERT_EQ(received.size(), 2);
    EXPECT_TRUE(received[0].content == message);
    EXPECT_TRUE(received[1].content == message);
}

// The deadline holds for each silence, not for the whole send: a large report that goes out
// slowly but steadily takes longer than the deadline and still arrives.
TEST_F(SmtpClient, ASlowButMovingUploadFinishesPastTheDeadline) {
    auto server = start(Mode::StartTls, account, password);
    ASSERT_TRUE(server->started());
    QByteArray message = sampleMessage();
    // Adds 2000 lines of 72 bytes, about 144 kB, to be handed over in slices.
    for (int line = 0; line < 2000; ++line)
        message += QByteArray(70, static_cast<char>('a' + line % 26)) + "\r\n";
    const auto source = MailMessageSource::fromProducer([&](QIODevice& sink) -> Status {
        // Twelve pieces 250 ms apart: three seconds in all, never a second without a byte.
        const qsizetype piece = message.size() / 12 + 1;
        // The slice is the size divided by 12 and rounded up by one, so twelve are enough. With
        // 100 bytes a slice would be 9: eleven make 99, and the twelfth takes the last byte.
        for (qsizetype at = 0; at < message.size(); at += piece) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const QByteArray part = message.mid(at, piece);
            if (sink.write(part) != part.size())
                return Error{1, sink.errorString()};
        }
        return success();
    });
    SmtpSettings settings = settingsFor(*server, SmtpTlsMode::StartTlsRequired, true);
    // The deadline is six times the 250 ms pause but half of the three seconds the producer needs.
    // A limit on the whole send would fail here, a limit on silence does not.
    settings.deadline = std::chrono::milliseconds(1500);

    const auto started = std::chrono::steady_clock::now();
    const MailStatus sent = sendSmtp(settings, envelope, source);
    ASSERT_TRUE(sent.ok()) << sent.error().message.toStdString();
    // Guards the test itself: a send that ended within the deadline would prove nothing about it.
    // Half a second below the full three leaves room for timing.
    EXPECT_GT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
    const auto received = server->received();
    ASSERT_EQ(received.size(), 1);
    EXPECT_TRUE(received[0].content == message);
}

// Each row breaks one thing in a setup that otherwise works and states the kind, the libcurl code,
// the wording and the longest time allowed. After each, the server must have received nothing and
// no secret may show.
TEST_F(SmtpClient, FailuresAreReportedWithTheirKindInJapaneseNamingTheServer) {
    auto plain = start(Mode::Plain, account, password); // offers AUTH even without TLS
    auto startTls = start(Mode::StartTls, account, password);
    auto silent = start(Mode::Silent);
    auto mute = start(Mode::Mute);
    auto dropping = start(Mode::Drop);
    auto hangingUp = start(Mode::HangUp);
    // Built by hand because start() has no parameter for a size limit.
    SmtpTestServer::Options limited;
    limited.mode = Mode::StartTls;
    limited.user = account;
    limited.password = password;
    limited.sizeLimit = 64 * 1024;
    SmtpTestServer sizeLimited(TestCertificates::shared(), limited);
    ASSERT_TRUE(plain->started() && startTls->started() && silent->started() && mute->started() &&
                dropping->started() && hangingUp->started() && sizeLimited.started());

    // One megabyte, sixteen times the 64 KiB limit. It also serves the rows where the connection
    // is dropped or the producer fails while the message is under way.
    QByteArray large("Subject: large\r\n\r\n");
    while (large.size() < 1024 * 1024)
        large += QByteArray(76, 'y') + "\r\n";

    struct Row {
        const char* name;
        SmtpSettings settings;
        MailEnvelope envelope;
        MailMessageSource message;
        MailErrorKind kind;
        long expectedCode; // 0: any non-zero code
        // Null where no server takes part in the row, or where the row does not look at what it
        // received.
        SmtpTestServer* server;
        // Set a little above the time the failure needs. The two silent servers have deadlines of
        // 2000 and 1500 ms and limits of 3100 and 2600, so the client has 1100 ms to notice.
        std::chrono::milliseconds longest;
        QString says; // what the text says, in the program's words
    };
    // Works on a copy, so viaStartTls stays as it is for the rows that follow.
    auto tweak = [](SmtpSettings settings, auto change) {
        change(settings);
        return settings;
    };
    const auto ms = [](int n) { return std::chrono::milliseconds(n); };
    const SmtpSettings viaStartTls = settingsFor(*startTls, SmtpTlsMode::StartTlsRequired, true);
    const MailMessageSource small = MailMessageSource::fromBytes(sampleMessage());
    // Fetched once, because the same number is needed in the settings and in the expected text.
    const int closedPort = unusedLoopbackPort();

    // A deadline of 2000 ms is expected to be told as 2 seconds, one of 1500 as 1500 milliseconds.
    // In the row with two recipients the refusal of one fails the whole send, so the other gets
    // nothing either.
    const Row rows[] = {
        {"server down", tweak(viaStartTls, [&](SmtpSettings& s) { s.port = closedPort; }), envelope,
         small, MailErrorKind::Connect, CURLE_COULDNT_CONNECT, nullptr, ms(3000),
         QStringLiteral(" のポート %1 に接続できませんでした（接続を拒否されました）。")
             .arg(closedPort)},
        {"a name that is not found (.invalid never resolves, RFC 2606)",
         tweak(viaStartTls,
               [](SmtpSettings& s) { s.host = QStringLiteral("no-such-host.invalid"); }),
         envelope, small, MailErrorKind::HostNotFound, CURLE_COULDNT_RESOLVE_HOST, nullptr,
         ms(6000),
         QStringLiteral("SMTPサーバー no-such-host.invalid の名前が見つかりませんでした")},
        {"wrong password",
         tweak(viaStartTls, [](SmtpSettings& s) { s.password = QStringLiteral("wrong-パス"); }),
         envelope, small, MailErrorKind::Authentication, CURLE_LOGIN_DENIED, startTls.get(),
         ms(3000),
         QStringLiteral(
             "がアカウントまたはパスワードを受け付けませんでした（サーバーの応答: 535 ")},
        {"certificate from a CA the client does not trust",
         tweak(viaStartTls,
               [](SmtpSettings& s) { s.caFile = TestCertificates::shared().otherCaFile; }),
         envelope, small, MailErrorKind::Untrusted, CURLE_PEER_FAILED_VERIFICATION, startTls.get(),
         ms(3000),
         QStringLiteral("の証明書を信頼できないため、接続を中止しました（信頼している認証局が発行し"
                        "たものではありません）。")},
        {"certificate for another host name",
         tweak(viaStartTls, [](SmtpSettings& s) { s.host = QStringLiteral("localhost"); }),
         envelope, small, MailErrorKind::Untrusted, CURLE_PEER_FAILED_VERIFICATION, startTls.get(),
         ms(3000),
         QStringLiteral("SMTPサーバー localhost の証明書は別の名前のサーバーのものです。")},
        {"STARTTLS required, server offers none",
         settingsFor(*plain, SmtpTlsMode::StartTlsRequired, false), envelope, small,
         MailErrorKind::NoTlsOffered, CURLE_USE_SSL_FAILED, plain.get(), ms(3000),
         QStringLiteral("が暗号化（STARTTLS）に対応していないため")},
        {"login with a server that offers no TLS",
         settingsFor(*plain, SmtpTlsMode::StartTlsWhenOffered, true), envelope, small,
         MailErrorKind::NoTlsOffered, CURLE_USE_SSL_FAILED, plain.get(), ms(3000),
         QStringLiteral("が暗号化（STARTTLS）に対応していないため")},
        {"silent after the message",
         tweak(settingsFor(*silent, SmtpTlsMode::StartTlsWhenOffered, false),
               [&](SmtpSettings& s) { s.deadline = ms(2000); }),
         envelope, small, MailErrorKind::Timeout, CURLE_OPERATION_TIMEDOUT, silent.get(), ms(3100),
         QStringLiteral("からの応答が 2 秒のあいだ途絶えました。")},
        {"never answers",
         tweak(settingsFor(*mute, SmtpTlsMode::StartTlsWhenOffered, false),
               [&](SmtpSettings& s) { s.deadline = ms(1500); }),
         envelope, small, MailErrorKind::Timeout, CURLE_OPERATION_TIMEDOUT, nullptr, ms(2600),
         QStringLiteral("からの応答が 1500 ミリ秒のあいだ途絶えました。")},
        {"connection dropped in the middle of the message",
         settingsFor(*dropping, SmtpTlsMode::StartTlsWhenOffered, false), envelope,
         MailMessageSource::fromBytes(large), MailErrorKind::ConnectionClosed, 0, dropping.get(),
         ms(5000), QStringLiteral("が途中で接続を切りました。")},
        {"server that closes every connection at once",
         settingsFor(*hangingUp, SmtpTlsMode::StartTlsWhenOffered, false), envelope, small,
         MailErrorKind::ConnectionClosed, 0, nullptr, ms(3000),
         QStringLiteral("が途中で接続を切りました。")},
        {"message over the server's size limit",
         settingsFor(sizeLimited, SmtpTlsMode::StartTlsRequired, true), envelope,
         MailMessageSource::fromBytes(large), MailErrorKind::MessageTooLarge, 0, &sizeLimited,
         ms(5000),
         QStringLiteral("がメールを大きすぎるとして受け付けませんでした（サーバーの応答: 552")},
        {"refused recipient", viaStartTls,
         MailEnvelope{envelope.sender,
                      {QStringLiteral("to@example.jp"), QStringLiteral("refused@example.jp")}},
         small, MailErrorKind::RecipientRefused, CURLE_SEND_ERROR, startTls.get(), ms(3000),
         QStringLiteral(
             "が宛先 refused@example.jp を受け付けませんでした（サーバーの応答: 550 5.1.1 ")},
        {"producer failing in the middle of the message", viaStartTls, envelope,
         MailMessageSource::fromProducer([&large](QIODevice& sink) -> Status {
             // A megabyte goes out before the failure, so the server already holds part of the
             // message. It must not take that part for a complete one.
             if (sink.write(large) != large.size())
                 return Error{1, sink.errorString()};
             // The producer's sentence must reach the caller unchanged. Its code 2 does not: the
             // send reports CURLE_READ_ERROR instead.
             return Error{2, QStringLiteral("添付ファイル「消えた.txt」を読み込めません。")};
         }),
         MailErrorKind::Other, CURLE_READ_ERROR, startTls.get(), ms(3000),
         QStringLiteral("添付ファイル「消えた.txt」を読み込めません。")},
        {"message file missing", viaStartTls, envelope,
         MailMessageSource::fromFile(folder.file(QStringLiteral("missing.eml"))),
         MailErrorKind::Other, CURLE_READ_ERROR, startTls.get(), ms(1000),
         QStringLiteral("送信するメッセージのファイル")},
        {"display name in a recipient", viaStartTls,
         MailEnvelope{envelope.sender, {QStringLiteral("Name <to@example.jp>")}}, small,
         MailErrorKind::Other, CURLE_BAD_FUNCTION_ARGUMENT, startTls.get(), ms(1000),
         QStringLiteral("は使えません。")},
        {"host that would change the URL",
         tweak(viaStartTls, [](SmtpSettings& s) { s.host = QStringLiteral("evil@127.0.0.1/x"); }),
         envelope, small, MailErrorKind::Connect, CURLE_URL_MALFORMAT, nullptr, ms(1000),
         QStringLiteral("は使えません。")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QStringList trace;
        // The copy gets a trace of its own, so a secret found below can be put down to this row.
        SmtpSettings settings = row.settings;
        settings.trace = [&trace](const QString& line) { trace << line; };
        const auto before = std::chrono::steady_clock::now();
        const MailStatus sent = sendSmtp(settings, row.envelope, row.message);
        const auto took = std::chrono::steady_clock::now() - before;

        // An ASSERT ends the whole test, so the rows after a send that wrongly succeeded are not
        // run.
        ASSERT_FALSE(sent.ok());
        EXPECT_EQ(sent.kind(), row.kind) << sent.error().message.toStdString();
        if (row.expectedCode != 0) {
            EXPECT_EQ(sent.error().code, row.expectedCode) << sent.error().message.toStdString();
        }
        EXPECT_NE(sent.error().code, 0);
        const QString message = sent.error().message;
        EXPECT_FALSE(message.isEmpty());
        EXPECT_TRUE(message.contains(row.says)) << message.toStdString();
        // A message that cannot be read is told in the file system's words.
        if (sent.error().code != CURLE_READ_ERROR) {
            // The words are joined and compared with an empty text, so that a failure prints the
            // English words that were found.
            EXPECT_EQ(
                englishWordsIn(message, row.settings.host).join(QLatin1Char(' ')).toStdString(), "")
                << message.toStdString();
        }
        // Uses the code that was returned, not the expected one, so rows that accept any code are
        // checked as well.
        EXPECT_FALSE(message.contains(
            QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(sent.error().code)))))
            << message.toStdString();
        EXPECT_LT(took, row.longest);
        expectNoSecretIn(sent.error().message);
        expectNoSecretIn(trace.join(QLatin1Char('\n')));
        if (row.server) {
            // Several rows share one server. As it is asked after each of them, its list must
            // still be empty from the rows before.
            EXPECT_TRUE(row.server->received().isEmpty()) << "a failed send delivered a message";
        }
    }
    // The plain server offered AUTH without TLS: the password must never have reached it.
    EXPECT_TRUE(plain->authAttempts().isEmpty());
}

TEST_F(SmtpClient, BearerTokenLogsInWithXoauth2OnlyWhileTheServerHoldsItCurrent) {
    const QString token = QStringLiteral("ya29.current-access-token");
    const QString tokensFile = folder.file(QStringLiteral("tokens"));
    // Replaces the whole file, so writing a new token withdraws the old one while the server keeps
    // running.
    auto writeTokens = [&](const QByteArray& lines) {
        QFile file(tokensFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines);
    };
    writeTokens(token.toUtf8() + '\n');
    SmtpTestServer::Options options;
    options.mode = Mode::StartTls;
    options.user = account;
    options.tokensFile = tokensFile;
    SmtpTestServer server(TestCertificates::shared(), options);
    ASSERT_TRUE(server.started()) << server.startError().toStdString();

    SmtpSettings settings = settingsFor(server, SmtpTlsMode::StartTlsRequired, true);
    // settingsFor filled in the password. It is cleared so that the token is the one thing that
    // can log in.
    settings.password.clear();
    settings.bearerToken = token;
    QStringList trace;
    settings.trace = [&trace](const QString& line) { trace << line; };
    const auto message = MailMessageSource::fromBytes(sampleMessage());
    const MailStatus sent = sendSmtp(settings, envelope, message);
    ASSERT_TRUE(sent.ok()) << sent.error().message.toStdString();
    ASSERT_EQ(server.received().size(), 1);
    EXPECT_EQ(server.received()[0].authenticatedAs, account);

    // The provider has moved on to another token: the old one is refused with its reason.
    writeTokens("some-newer-token\n");
    // Settings and token are the same as in the first send. The sole change is the file, so the
    // refusal shows that the server judges the token anew at each login.
    const MailStatus refused = sendSmtp(settings, envelope, message);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.kind(), MailErrorKind::Authentication);
    // 5.7.8 is the SMTP status for invalid credentials, and finding it shows that the server's
    // reply is passed on.
    EXPECT_TRUE(refused.error().message.contains(QStringLiteral("5.7.8")))
        << refused.error().message.toStdString();
    EXPECT_EQ(server.received().size(), 1);

    const QList<AuthAttempt> attempts = server.authAttempts();
    // One attempt for each send: after the refusal the client neither tries again nor turns to
    // another mechanism.
    ASSERT_EQ(attempts.size(), 2);
    for (const AuthAttempt& attempt : attempts) {
        EXPECT_EQ(attempt.mechanism, QStringLiteral("XOAUTH2"));
        EXPECT_TRUE(attempt.encrypted);
    }
    // The trace list was shared by both sends, so the accepted login and the refused one are
    // searched together.
    const QString all = trace.join(QLatin1Char('\n')) + refused.error().message;
    EXPECT_FALSE(all.contains(token)) << all.toStdString();
    EXPECT_FALSE(all.contains(QString::fromLatin1(token.toUtf8().toBase64()))) << all.toStdString();
}

TEST_F(SmtpClient, CancelFlagFromAnotherThreadStopsASend) {
    auto silent = start(Mode::Silent);
    ASSERT_TRUE(silent->started());
    SmtpSettings settings = settingsFor(*silent, SmtpTlsMode::StartTlsWhenOffered, false);
    // Thirty seconds keeps the deadline out of the way, so that the flag alone can stop the send
    // in time.
    settings.deadline = std::chrono::seconds(30);
    CancelFlag cancel{false};
    std::thread canceller([&cancel] {
        // The pause lets the send get under way, so that a running transfer is stopped and not one
        // that has yet to begin.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    const auto before = std::chrono::steady_clock::now();
    const MailStatus sent =
        sendSmtp(settings, envelope, MailMessageSource::fromBytes(sampleMessage()), &cancel);
    const auto took = std::chrono::steady_clock::now() - before;
    // The thread writes to a variable of this function, so it must be joined before any ASSERT can
    // leave it.
    canceller.join();
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.kind(), MailErrorKind::Cancelled);
    // The flag is raised after 300 ms, which leaves 1.5 seconds for the client to notice it.
    EXPECT_LT(took, std::chrono::milliseconds(1800));
}

TEST(SmtpMessageReader, BareLineFeedsBecomeCrLfWhateverTheReadSize) {
    // Four line feeds have no CR before them, so 14 bytes become 18. The CR between c and d has no
    // line feed after it and stays as it is.
    const QByteArray input("a\nbb\r\n\n\r\nc\rd\n\n");
    const QByteArray expected("a\r\nbb\r\n\r\n\r\nc\rd\r\n\r\n");
    // With a capacity of 1, a CR and its line feed come out in separate reads. The reader must
    // remember across calls what came before, and must hold back the line feed when the added CR
    // has filled the buffer.
    for (const qsizetype capacity : {1, 2, 3, 7, 64}) {
        SCOPED_TRACE(capacity);
        auto reader = SmtpMessageReader::open(MailMessageSource::fromBytes(input));
        ASSERT_TRUE(reader.ok());
        QByteArray output;
        QByteArray buffer(capacity, '\0');
        for (;;) {
            auto got = reader.value()->read(buffer.data(), capacity);
            ASSERT_TRUE(got.ok());
            // Adding CRs makes the text longer than its source, so the limit must hold for the
            // converted bytes and not for those taken in.
            ASSERT_LE(got.value(), capacity);
            // Zero bytes without an error is the end of the message.
            if (got.value() == 0)
                break;
            output.append(buffer.constData(), got.value());
        }
        EXPECT_EQ(output, expected);
    }
}

TEST(SmtpMessageReader, ProducerIsHeldToThePipeAndEndsWithItsOwnResult) {
    const QByteArray message = producedMessage();
    std::atomic<qint64> produced{0};
    auto reader = SmtpMessageReader::open(MailMessageSource::fromProducer([&](QIODevice& sink) {
        for (qsizetype at = 0; at < message.size(); at += 65536) {
            const qsizetype size = std::min<qsizetype>(65536, message.size() - at);
            if (sink.write(message.constData() + at, size) != size)
                return Status(Error{1, sink.errorString()});
            // Counted after the write has returned, so the number covers just what the sink has
            // accepted.
            produced += size;
        }
        // The failure comes after the last byte was written. The reader must first hand over all
        // of the message and then report this error.
        return Status(Error{7, QStringLiteral("読めません")});
    }));
    ASSERT_TRUE(reader.ok());
    QByteArray output;
    QByteArray buffer(100'000, '\0');
    for (;;) {
        // What the producer got rid of is in the pipe, in the reader's own piece, or here.
        ASSERT_LE(produced.load() - output.size(), SmtpMessageReader::PipeCapacity + 512 * 1024);
        auto got = reader.value()->read(buffer.data(), buffer.size());
        if (!got) {
            EXPECT_EQ(got.error().message, QStringLiteral("読めません"));
            break;
        }
        // A 0 here would look like a normal end, and a message whose producer failed would be sent
        // as if complete.
        ASSERT_GT(got.value(), 0) << "the producer's failure was read as the end";
        output.append(buffer.constData(), got.value());
    }
    EXPECT_TRUE(output == message);
}

TEST(SmtpMessageReader, ReaderThatStopsEarlyEndsTheProducer) {
    std::atomic<bool> writeFailed{false};
    {
        auto reader = SmtpMessageReader::open(MailMessageSource::fromProducer([&](QIODevice& sink) {
            const QByteArray line(78, 'w');
            // The loop has no end of its own. It stops when a write is cut short, and that happens
            // once the reader is gone.
            while (sink.write(line) == line.size()) {
            }
            writeFailed = true;
            return Status(Error{1, sink.errorString()});
        }));
        ASSERT_TRUE(reader.ok());
        // Far less is read than the producer offers, so it is still writing when the reader is
        // destroyed at the end of the block.
        char buffer[1000];
        ASSERT_TRUE(reader.value()->read(buffer, sizeof buffer).ok());
    } // the reader's end must not wait for a producer that never finishes by itself
    // The flag is tested right after the block, so the reader's destructor must have made the
    // write fail and waited for the producer to return. A producer still running would also be
    // using variables about to disappear.
    EXPECT_TRUE(writeFailed.load());
}
