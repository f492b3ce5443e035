// The WebMail routes against real SMTP (aiosmtpd) and POP3 (Dovecot) servers on 127.0.0.1. The
// received messages are read back with Python's email package, the send log as Shift_JIS.
#include "reportmail/send/SendViaWebMail.h"

#include "mailservers/MailServers.h"
#include "platform/text/TextCodec.h"
#include "support/FileBytes.h"
#include "support/MimeTestReader.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace reportmail;
using namespace testsupport;
using Mode = SmtpTestServer::Mode;

namespace {

const QString account = QStringLiteral("kwib-user");
const QString password = QStringLiteral("S3cret-pw42");
const QString sender = QStringLiteral("sender@example.jp");
const QString caption = QStringLiteral("トラブル対応Mail送信(PC01)");
const QString sentText = QStringLiteral("メールを送信しました。");

std::string text(const QString& value) {
    return value.toStdString();
}

// The same seed gives the same bytes on each run, so a failure can be repeated. The fill works in
// whole 32-bit words: 40'000 bytes are 10'000 words. A size that is not a multiple of four would
// keep its last one to three bytes zero.
QByteArray randomBytes(qsizetype size, quint32 seed) {
    QByteArray bytes(size, '\0');
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

QString address(const SmtpTestServer& server) {
    return server.host() + QLatin1Char(':') + QString::number(server.port());
}

// "WebMail [POPServer=pop] SMTPServer=host:port MailFrom=from credentials [extra]"
QString webMailLine(const QString& smtp, const QString& from, const QString& credentials,
                    const QString& extra = {}, const QString& pop = {}) {
    QString line = QStringLiteral("WebMail ");
    // Without a POP server the word is left out altogether, not written with an empty value; the
    // extra word below is treated the same way.
    if (!pop.isEmpty())
        line += QStringLiteral("POPServer=") + pop + QLatin1Char(' ');
    line += QStringLiteral("SMTPServer=") + smtp + QStringLiteral(" MailFrom=") + from +
            QLatin1Char(' ') + credentials;
    if (!extra.isEmpty())
        line += QLatin1Char(' ') + extra;
    return line;
}

// The English words of a send's own text once what it quotes is taken out: the server's reply
// (after "サーバーの応答: "), host names and addresses, values in quotes or brackets. The
// protocol names the program's sentences use are not counted.
QStringList englishWordsIn(QString ownText) {
    const qsizetype quoted = ownText.indexOf(QStringLiteral("（サーバーの応答: "));
    if (quoted >= 0)
        ownText.truncate(quoted);
    static const QRegularExpression values(
        QStringLiteral("\"[^\"]*\"|「[^」]*」|[^\\s「」\"（]+@[^\\s「」\"）]+|[A-Za-z0-9.-]+\\.[A-"
                       "Za-z]{2,}|localhost"));
    ownText.remove(values);
    // Takes whole runs of letters, so "SMTPサーバー" yields SMTP, which is exempt, while a single
    // letter is ignored. The comparison with the exempt names is exact: "smtp" in small letters
    // would be reported.
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    static const QStringList ours = {
        QStringLiteral("SMTP"),     QStringLiteral("POP"), QStringLiteral("TLS"),
        QStringLiteral("STARTTLS"), QStringLiteral("DNS"), QStringLiteral("MailSoft"),
        QStringLiteral("WebMail"),  QStringLiteral("CC"),  QStringLiteral("BCC")};
    QStringList found;
    for (const auto& match : word.globalMatch(ownText)) {
        if (!ours.contains(match.captured()))
            found << match.captured();
    }
    return found;
}

// Holds a complete report, its folders and the trust settings, so that a test has to choose only
// servers and the MailSoft line. A test starts its servers, builds the line from their ports,
// calls send() and then compares three records: the notices in told, the send log in TMP and what
// the server received. The servers belong to the test body and must live until those comparisons
// are done.
class SendViaWebMailTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a problem with the
        // certificates is reported once here and not as a series of failed TLS connections.
        ASSERT_TRUE(TestCertificates::shared().error.isEmpty())
            << text(TestCertificates::shared().error);
        for (const char* name : {"EXE", "TMP", "REP"})
            ASSERT_TRUE(QDir(root.path()).mkpath(QString::fromLatin1(name)));
        // The client is to accept the certificates made for the test servers; a failure test swaps
        // this file for that of another authority. The deadline leaves room for a normal send, and
        // tests with servers that go silent shorten it.
        environment.caFile = TestCertificates::shared().caFile;
        environment.connectTimeout = std::chrono::seconds(5);
        environment.deadline = std::chrono::seconds(15);

        report.RecipDisplayName = QStringLiteral("サポート担当様");
        report.宛先 = QStringLiteral("support@example.jp");
        report.件名 = QStringLiteral("【障害報告】締め処理が止まりました");
        // The spaces at both ends and the CRLF are there on purpose: the comparisons of the
        // received body would show trimming or a changed line end.
        report.本文 = QStringLiteral("  お世話になっております。\r\n印刷が止まりました。  ");
        report.caption = caption;
        report.StartDirectory = exe();
        attach(QStringLiteral("画面コピー_PC01.jpg"), randomBytes(40'000, 1));
        attach(QStringLiteral("エラーログ 2024.bin"), randomBytes(120'000, 2));
    }

    QString exe() const { return root.file(QStringLiteral("EXE")); }

    // Writes the file and records it in three lists that must stay in step: the entry at index i
    // of contents and names describes attachment i, which is how expectAttachments compares them.
    // The report gets the path twice, in upper case and as it is on disk; on a file system that
    // tells case apart, only the second opens the file.
    void attach(const QString& name, const QByteArray& bytes) {
        const QString path = root.file(QStringLiteral("REP/") + name);
        reportmailtest::writeBytes(path, bytes);
        report.attachments.push_back({path.toUpper(), path});
        contents.append(bytes);
        names.append(name);
    }

    // The server accepts one account. Its user and password can differ from what the MailSoft line
    // carries, which is how a test gets a refused login or matches a provider's address.
    std::unique_ptr<SmtpTestServer> smtp(Mode mode, const QString& user = account,
                                         const QString& secret = password) {
        SmtpTestServer::Options options;
        options.mode = mode;
        options.user = user;
        options.password = secret;
        auto server = std::make_unique<SmtpTestServer>(TestCertificates::shared(), options);
        // ASSERT cannot be used in a function that returns a value, so a failed start is only
        // recorded here and the server is returned all the same. Callers therefore assert
        // started() again before they use the port.
        EXPECT_TRUE(server->started()) << text(server->startError());
        return server;
    }

    // With offerStls false the server has no way to encrypt the link, so a POP login there sends
    // its password in clear.
    std::unique_ptr<Pop3TestServer> pop(bool offerStls = true) {
        Pop3TestServer::Options options;
        options.user = account;
        options.password = password;
        options.offerStls = offerStls;
        auto server = std::make_unique<Pop3TestServer>(TestCertificates::shared(), options);
        EXPECT_TRUE(server->started()) << text(server->startError());
        return server;
    }

    // Sends; the notices waited for are recorded with the number of messages that the watched
    // server had received when each was shown.
    void send(const SmtpTestServer* watched = nullptr) {
        // Log and session are made anew for each send, as nothing but the files in TMP is meant to
        // carry over from one send to the next.
        SendLog log(exe());
        // Called while the send is under way. The two lists grow together, and -1 marks a send
        // with no watched server, so that it cannot be mistaken for a count of zero messages.
        SendSession session(log, exe(), environment, [this, watched](const QString& notice) {
            noticesWaited.push_back(notice);
            receivedAtNotice.push_back(watched ? watched->received().size() : -1);
        });
        SendViaWebMail(report, session);
        // Replaces what an earlier send told, whereas noticesWaited and receivedAtNotice are
        // appended to. A test that sends in a loop and compares those has to clear them itself.
        told = session.takeNotices();
    }

    // The send log's lines without their timestamps.
    QStringList logLines() const {
        // Decoding as Shift_JIS is a check in itself: a log in another encoding would fail here or
        // give texts that do not match.
        const auto decoded = platform::decodeShiftJis(
            reportmailtest::readBytes(root.file(QStringLiteral("TMP/トラブル対応Mail送信.Log"))));
        EXPECT_TRUE(decoded);
        QStringList lines;
        for (const QString& line :
             decoded.value().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            // Each piece between line ends must carry its own timestamp, so a logged text with a
            // CRLF inside it would fail here. The empty piece after the last line end is dropped
            // by the split.
            EXPECT_TRUE(
                QRegularExpression(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d "))
                    .match(line)
                    .hasMatch())
                << text(line);
            // The timestamp is 20 characters: ten for the date, a space, eight for the time and a
            // closing space.
            lines << line.mid(20);
        }
        return lines;
    }

    // Messages kept after a failed send are found by their ending, since their names are not known
    // beforehand. The log lies in the same folder and does not match.
    QStringList unsentFiles() const {
        return QDir(root.file(QStringLiteral("TMP")))
            .entryList({QStringLiteral("*.eml")}, QDir::Files);
    }

    // Looks in both places a user or a support desk reads: the log, joined into one text, and the
    // two texts of each notice told. Call it after send(), when the log exists and told is filled.
    void expectPasswordNowhere() const {
        const QString log = logLines().join(QLatin1Char('\n'));
        EXPECT_FALSE(log.contains(password)) << text(log);
        for (const SendNotice& notice : told) {
            EXPECT_FALSE(notice.text.contains(password)) << text(notice.text);
            EXPECT_FALSE(notice.informativeText.contains(password));
        }
    }

    // The common proof of a successful send: one closing notice, a start and an end line in the
    // log, no message left in TMP and no password shown. It counts notices and not messages,
    // because a line that takes two routes sends two messages and still tells the user once. An
    // ASSERT here leaves only this helper; the test goes on after it.
    void expectSentOnce() const {
        ASSERT_EQ(told.size(), 1u)
            << (told.empty() ? std::string()
                             : text(told[0].text) + " / " + text(told[0].informativeText));
        EXPECT_EQ(text(told[0].text), text(sentText));
        const QStringList lines = logLines();
        // Two is the least, for start and end. Lines between them are allowed, as a send may log
        // remarks about unencrypted logins.
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(text(lines.first()),
                  text(QStringLiteral("メール送信 ") + caption + QStringLiteral(" 開始")));
        // Only the beginning is compared, since the settings that follow the two spaces differ
        // from test to test.
        EXPECT_TRUE(lines.last().startsWith(QStringLiteral("メール送信 ") + caption +
                                            QStringLiteral(" 終了  ")))
            << text(lines.last());
        EXPECT_TRUE(unsentFiles().isEmpty()) << text(unsentFiles().join(QLatin1Char(' ')));
        expectPasswordNowhere();
    }

    // The attachments arrived byte for byte under their Japanese names.
    void expectAttachments(const QJsonObject& parsed) const {
        const QJsonArray parts = parsed[QStringLiteral("parts")].toArray();
        // Must come before the loop, which uses one index for the received parts, the names and
        // the contents. It also makes the order of the parts matter.
        ASSERT_EQ(parts.size(), contents.size());
        for (qsizetype i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(text(parts[i][QStringLiteral("filename")].toString()), text(names[i]));
            // The reader hands over the part's bytes as base64 inside JSON, which carries binary
            // data unchanged, so this compares the whole file.
            EXPECT_EQ(
                QByteArray::fromBase64(parts[i][QStringLiteral("content")].toString().toLatin1()),
                contents[i]);
        }
    }

    TestFolder root;
    SendEnvironment environment;
    ReportToSend report;
    // Expected bytes of the attachments, in the order of report.attachments; names runs parallel
    // to it. Only attach() fills both, so an attachment pushed straight into the report is not
    // expected by expectAttachments.
    QList<QByteArray> contents;
    QStringList names;
    // Notices shown during a send, through the session's callback. They are kept apart from told,
    // which holds those the session hands over at the end.
    std::vector<QString> noticesWaited;
    std::vector<qsizetype> receivedAtNotice;
    std::vector<SendNotice> told;
};

} // namespace

// Sets every option at once, so that one message shows the envelope, the headers, the body and the
// attachments, while the POP server's log shows the login that goes before.
TEST_F(SendViaWebMailTest, PopBeforeSmtpThenStartTlsWithLoginDeliversTheWholeReport) {
    auto popServer = pop();
    auto server = smtp(Mode::StartTls);
    ASSERT_TRUE(popServer->started() && server->started());
    report.MailSoft =
        webMailLine(address(*server), sender, account + QLatin1Char(':') + password, {},
                    popServer->host() + QLatin1Char(':') + QString::number(popServer->port()));
    report.CC = QStringLiteral("cc@example.jp");
    report.BCC = QStringLiteral("hidden@example.jp");
    report.開封 = true;
    report.重要 = true;
    send();
    expectSentOnce();
    EXPECT_TRUE(noticesWaited.empty());
    // The account's name in the POP server's own log is the evidence that the client really logged
    // in there, which the client's log alone would not prove.
    EXPECT_TRUE(popServer->log().contains(account)) << text(popServer->log());
    // The end line repeats the settings in the order of the MailSoft line, but stops after the
    // colon that follows the account. Comparing the whole line proves that nothing comes after it.
    EXPECT_EQ(text(logLines().last()),
              text(QStringLiteral("メール送信 ") + caption + QStringLiteral(" 終了  POPServer=") +
                   popServer->host() + QLatin1Char(':') + QString::number(popServer->port()) +
                   QStringLiteral(" SMTPServer=") + address(*server) +
                   QStringLiteral(" MailFrom=") + sender + QLatin1Char(' ') + account +
                   QLatin1Char(':')));

    const auto received = server->received();
    ASSERT_EQ(received.size(), 1);
    EXPECT_TRUE(received[0].encrypted);
    EXPECT_EQ(text(received[0].authenticatedAs), text(account));
    EXPECT_EQ(text(received[0].mailFrom), text(sender));
    // These are the envelope recipients: To, then CC, then BCC. The hidden address has to be here
    // to be delivered, while the checks below demand that it is not in the message.
    EXPECT_EQ(received[0].recipients,
              QStringList({QStringLiteral("support@example.jp"), QStringLiteral("cc@example.jp"),
                           QStringLiteral("hidden@example.jp")}));

    const QJsonObject parsed = mimetest::readWithPython(received[0].content);
    // The recipient argument of this route is folded to half-width forms: katakana too.
    const QJsonArray to = parsed[QStringLiteral("to")].toArray();
    ASSERT_EQ(to.size(), 1);
    // ポ becomes two characters, ﾎ and the mark ﾟ, so the four katakana turn into five. The kanji
    // have no half-width form and stay as they are.
    EXPECT_EQ(text(to[0][0].toString()), text(QStringLiteral("ｻﾎﾟｰﾄ担当様")));
    EXPECT_EQ(text(to[0][1].toString()), "support@example.jp");
    EXPECT_EQ(text(mimetest::header(parsed, QStringLiteral("From"))), text(sender));
    EXPECT_EQ(text(mimetest::header(parsed, QStringLiteral("Subject"))), text(report.件名));
    EXPECT_EQ(text(mimetest::header(parsed, QStringLiteral("Cc"))), "cc@example.jp");
    EXPECT_TRUE(mimetest::header(parsed, QStringLiteral("Bcc")).isNull());
    // Searches the raw message and not the parsed headers, so the address would be found in plain
    // form wherever it stood.
    EXPECT_FALSE(received[0].content.contains("hidden@example.jp"));
    EXPECT_EQ(text(mimetest::header(parsed, QStringLiteral("Disposition-Notification-To"))),
              text(sender));
    EXPECT_EQ(text(mimetest::header(parsed, QStringLiteral("X-Priority"))), "1");
    EXPECT_EQ(text(parsed[QStringLiteral("body")].toString()), text(report.本文));
    expectAttachments(parsed);
}

// The report asks for no receipt, no priority and no CC, so the absent headers are as much a part
// of the test as the encrypted link. The TLS handshake comes first on this port, and the client
// learns this from the extra word alone.
TEST_F(SendViaWebMailTest, ExtraWordSslSendsOverImplicitTlsWithoutUnaskedHeaders) {
    auto server = smtp(Mode::ImplicitTls);
    ASSERT_TRUE(server->started());
    report.MailSoft = webMailLine(address(*server), sender, account + QLatin1Char(':') + password,
                                  QStringLiteral("SSL"));
    send();
    expectSentOnce();
    const auto received = server->received();
    ASSERT_EQ(received.size(), 1);
    EXPECT_TRUE(received[0].encrypted);
    EXPECT_EQ(text(received[0].authenticatedAs), text(account));
    const QJsonObject parsed = mimetest::readWithPython(received[0].content);
    EXPECT_TRUE(mimetest::header(parsed, QStringLiteral("Disposition-Notification-To")).isNull());
    EXPECT_TRUE(mimetest::header(parsed, QStringLiteral("X-Priority")).isNull());
    EXPECT_TRUE(mimetest::header(parsed, QStringLiteral("Cc")).isNull());
    expectAttachments(parsed);
}

TEST_F(SendViaWebMailTest, PlainServersGetNoPasswordAndTheLogSaysWhatWentInClear) {
    // This server offers AUTH over the plain link, so a client that would send the password
    // there is caught in its record of attempts.
    auto server = smtp(Mode::Plain);
    // Without encryption the two protocols are treated differently: the POP login still takes
    // place and the log must say that its password went in clear, while the SMTP login is skipped
    // and the message goes out without one.
    auto popServer = pop(false);
    ASSERT_TRUE(server->started() && popServer->started());
    report.MailSoft =
        webMailLine(address(*server), sender, account + QLatin1Char(':') + password, {},
                    popServer->host() + QLatin1Char(':') + QString::number(popServer->port()));
    send();
    expectSentOnce();
    const auto received = server->received();
    ASSERT_EQ(received.size(), 1);
    EXPECT_FALSE(received[0].encrypted);
    EXPECT_TRUE(received[0].authenticatedAs.isEmpty());
    // An empty authenticatedAs could also mean that a login was tried and refused, so the list of
    // attempts is checked as well.
    EXPECT_TRUE(server->authAttempts().isEmpty());
    const QString log = logLines().join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("パスワードを暗号化せずに送りました"))) << text(log);
    EXPECT_TRUE(log.contains(QStringLiteral("認証なしで送信します"))) << text(log);
}

// The addresses in the line, not the server's name, decide the route here: each row points at a
// local server and still gets the provider's behaviour. Each is checked for the notices shown, the
// number of messages and the login used.
TEST_F(SendViaWebMailTest, ProviderRoutesLogInOverTlsShowTheirNoticesFirstAndSendOncePerRoute) {
    struct Row {
        const char* name;
        QString from;
        QString user;
        Mode mode;
        std::vector<QString> notices;
        // How many copies the server must receive from one send. It is 2 where sender and account
        // belong to different providers and each brings its own route.
        qsizetype messages;
        bool withPop = false;
    };
    const Row rows[] = {
        {"Gmail: STARTTLS required",
         QStringLiteral("kwib@gmail.com"),
         QStringLiteral("kwib@gmail.com"),
         Mode::StartTls,
         {},
         1},
        {"AOL: STARTTLS when offered",
         QStringLiteral("kwib@aol.jp"),
         QStringLiteral("kwib@aol.jp"),
         Mode::StartTls,
         {},
         1},
        {"Outlook: the livemail notice",
         QStringLiteral("kwib@outlook.jp"),
         QStringLiteral("kwib@outlook.jp"),
         Mode::StartTls,
         {QStringLiteral("livemail")},
         1},
        {"Hotmail sender, Gmail account: two routes, two messages",
         QStringLiteral("kwib@hotmail.co.jp"),
         QStringLiteral("kwib@gmail.com"),
         Mode::StartTls,
         {QStringLiteral("hotmail")},
         2},
        {"POP word and a Gmail sender: POP before SMTP, then the Gmail route",
         QStringLiteral("kwib@gmail.com"),
         account,
         Mode::StartTls,
         {},
         1,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The server knows only this row's account, so authenticatedAs below proves that the route
        // logged in with the user from the line.
        auto server = smtp(row.mode, row.user);
        ASSERT_TRUE(server->started());
        std::unique_ptr<Pop3TestServer> popServer;
        if (row.withPop) {
            popServer = pop();
            ASSERT_TRUE(popServer->started());
        }
        // An empty POP address makes webMailLine leave the POPServer word out, so the rows without
        // a POP server have no such word at all.
        report.MailSoft = webMailLine(
            address(*server), row.from, row.user + QLatin1Char(':') + password, {},
            popServer ? popServer->host() + QLatin1Char(':') + QString::number(popServer->port())
                      : QString());
        report.開封 = true;
        noticesWaited.clear();
        receivedAtNotice.clear();
        // The log is appended to. Without this the first line would still be that of the previous
        // row, and a failure could be blamed on the wrong send.
        QDir(root.file(QStringLiteral("TMP"))).remove(QStringLiteral("トラブル対応Mail送信.Log"));
        // Passing the server makes the callback note how many messages had arrived when a notice
        // appeared; with -1 in its place the loop below would fail.
        send(server.get());
        expectSentOnce();
        EXPECT_EQ(noticesWaited, row.notices);
        for (const qsizetype count : receivedAtNotice)
            EXPECT_EQ(count, 0); // the notice comes before anything is built or sent

        if (popServer) {
            EXPECT_TRUE(popServer->log().contains(account)) << text(popServer->log());
        }
        const auto received = server->received();
        // expectSentOnce has already demanded a single closing notice, so for the row with two
        // routes this shows two messages behind one notice.
        ASSERT_EQ(received.size(), row.messages);
        for (const ReceivedMessage& message : received) {
            EXPECT_TRUE(message.encrypted);
            EXPECT_EQ(text(message.authenticatedAs), text(row.user));
            const QJsonObject parsed = mimetest::readWithPython(message.content);
            // These routes keep the display name as it is.
            const QJsonArray to = parsed[QStringLiteral("to")].toArray();
            ASSERT_EQ(to.size(), 1);
            EXPECT_EQ(text(to[0][0].toString()), text(report.RecipDisplayName));
            EXPECT_EQ(text(mimetest::header(parsed, QStringLiteral("Disposition-Notification-To"))),
                      text(row.from));
            // The receipt was asked for and the priority was not, so the two headers must follow
            // their own settings.
            EXPECT_TRUE(mimetest::header(parsed, QStringLiteral("X-Priority")).isNull());
            expectAttachments(parsed);
        }
    }
}

// The report still has the two attachments from SetUp, so the empty list of parts shows that the
// recipient's domain made the route drop them. Body and priority are expected unchanged.
TEST_F(SendViaWebMailTest, DocomoRecipientGetsTheBodyWithoutAttachments) {
    auto server = smtp(Mode::StartTls, QStringLiteral("kwib@gmail.com"));
    ASSERT_TRUE(server->started());
    report.MailSoft = webMailLine(address(*server), QStringLiteral("kwib@gmail.com"),
                                  QStringLiteral("kwib@gmail.com:") + password);
    // The spaces around the address must be gone by the time it reaches the envelope, and must not
    // keep the domain from being recognised.
    report.宛先 = QStringLiteral(" mobile@docomo.ne.jp ");
    report.重要 = true;
    send();
    expectSentOnce();
    const auto received = server->received();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].recipients, QStringList{QStringLiteral("mobile@docomo.ne.jp")});
    const QJsonObject parsed = mimetest::readWithPython(received[0].content);
    EXPECT_TRUE(parsed[QStringLiteral("parts")].toArray().isEmpty());
    EXPECT_EQ(text(mimetest::header(parsed, QStringLiteral("X-Priority"))), "1");
    EXPECT_EQ(text(parsed[QStringLiteral("body")].toString()), text(report.本文));
}

// One table of failures run through the same checks: a single notice that is not the success text,
// the same text in the log, no end line, no password, nothing accepted by the server, and the
// message kept in TMP where it could be composed. A new kind of failure needs just a row, unless
// it calls for a setting that Row lacks.
TEST_F(SendViaWebMailTest, EveryFailureIsLoggedAndToldAndNeverReportedAsSent) {
    enum class Route { Smtp, Gmail, Aol };
    // The rows name their fields, and C++ demands that they do so in the order of declaration, so
    // a new field has to be placed with the existing rows in mind. The defaults describe a send
    // that would succeed; a row states only what breaks it and what is then expected.
    struct Row {
        const char* name;
        std::optional<Mode> mode; // none: nothing listens
        Route route = Route::Smtp;
        QString credentials = account + QLatin1Char(':') + password;
        QString extra = QString();
        bool otherCa = false;
        bool shortDeadline = false;
        QString to = QString();
        QString cc = QString();
        bool missingAttachment = false;
        bool tooShort = false;
        bool wrongPopPassword = false;
        // A value that ends in a space has a second meaning: the text must go on with an error
        // number and a colon, which is checked further down. The value " 2:" names its number
        // itself and is compared just as a beginning.
        QString expected = QString(); // the send's own text told, or its beginning
        // Words of the sentence told before it, for the failures users commonly meet.
        QString sentence = QString();
        // False where the send stops before there is a whole message to keep, as with a bad line,
        // a refused CC or an unreadable attachment, and also after a failed POP login.
        bool saved = true;
        qint64 sizeLimit = 0;     // the server refuses longer messages
        QString host = QString(); // the server's name in the line, when not its address
    };
    const QString sendError = QStringLiteral("メール送信エラー");
    const Row rows[] = {
        {.name = "server down",
         .mode = std::nullopt,
         .expected = sendError,
         .sentence = QStringLiteral("接続できませんでした")},
        {.name = "a server name that is not found",
         .mode = std::nullopt,
         .expected = sendError,
         .sentence = QStringLiteral("名前が見つかりませんでした")},
        {.name = "wrong password",
         .mode = Mode::StartTls,
         .credentials = account + QStringLiteral(":wrong-pw"),
         .expected = sendError,
         .sentence = QStringLiteral("パスワードを受け付けませんでした")},
        {.name = "certificate that does not verify",
         .mode = Mode::StartTls,
         .otherCa = true,
         .expected = sendError,
         .sentence = QStringLiteral("証明書を信頼できない")},
        {.name = "certificate for another name",
         .mode = Mode::StartTls,
         .expected = sendError + QStringLiteral("SMTPサーバー localhost の証明書は別の名前"),
         .sentence = QStringLiteral("証明書を信頼できない"),
         .host = QStringLiteral("localhost")},
        {.name = "message over the server's size limit",
         .mode = Mode::StartTls,
         .expected = sendError,
         .sentence = QStringLiteral("大きすぎる"),
         .sizeLimit = 64 * 1024},
        {.name = "server that closes the connection at once",
         .mode = Mode::HangUp,
         .expected = sendError,
         .sentence = QStringLiteral("接続を切りました")},
        {.name = "STARTTLS required by the extra word, plain server",
         .mode = Mode::Plain,
         .extra = QStringLiteral("STARTTLS"),
         .expected = sendError},
        {.name = "Gmail route, plain server",
         .mode = Mode::Plain,
         .route = Route::Gmail,
         .expected = sendError + QLatin1Char(' ')},
        {.name = "AOL route with its login, plain server",
         .mode = Mode::Plain,
         .route = Route::Aol,
         .expected = sendError + QLatin1Char(' ')},
        {.name = "server accepts and never answers",
         .mode = Mode::Mute,
         .shortDeadline = true,
         .expected = sendError + QStringLiteral("SMTPサーバー 127.0.0.1 のポート"),
         .sentence = QStringLiteral("応答が途絶えました")},
        {.name = "server goes silent after the message",
         .mode = Mode::Silent,
         .shortDeadline = true,
         .expected = sendError + QStringLiteral("SMTPサーバー 127.0.0.1 のポート"),
         .sentence = QStringLiteral("応答が途絶えました")},
        {.name = "connection dropped in the middle of the message",
         .mode = Mode::Drop,
         .expected = sendError,
         .sentence = QStringLiteral("接続を切りました")},
        {.name = "refused recipient",
         .mode = Mode::StartTls,
         .to = QStringLiteral("refused@example.jp"),
         .expected = sendError,
         .sentence = QStringLiteral("宛先を受け付けませんでした")},
        {.name = "failed POP login",
         .mode = Mode::StartTls,
         .wrongPopPassword = true,
         .expected = QStringLiteral("メール認証エラー"),
         .sentence = QStringLiteral("パスワードを受け付けませんでした"),
         .saved = false},
        {.name = "line too short",
         .mode = Mode::StartTls,
         .tooShort = true,
         .expected = QStringLiteral("メール送信の設定（MailSoft）の項目が足りません"),
         .saved = false},
        {.name = "CC that a sendmail program would take for an option",
         .mode = Mode::StartTls,
         .cc = QStringLiteral("-oQ/tmp@example.jp"),
         .expected =
             sendError + QStringLiteral("CCのメールアドレス「-oQ/tmp@example.jp」は使えません。"),
         .saved = false},
        {.name = "CC that a sendmail program would take for an option, Gmail route",
         .mode = Mode::StartTls,
         .route = Route::Gmail,
         .cc = QStringLiteral("-oQ/tmp@example.jp"),
         .expected = sendError,
         .saved = false},
        {.name = "missing attachment file",
         .mode = Mode::StartTls,
         .missingAttachment = true,
         .expected = sendError,
         .saved = false},
        {.name = "missing attachment file, Gmail route",
         .mode = Mode::StartTls,
         .route = Route::Gmail,
         .missingAttachment = true,
         .expected = sendError + QStringLiteral(" 2:"),
         .saved = false},
    };
    // The rows change recipient, CC and attachments. Starting each from this copy keeps, for
    // instance, the attachment that does not exist from reaching the next row.
    const ReportToSend original = report;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        report = original;
        told.clear();
        QDir(root.file(QStringLiteral("TMP"))).remove(QStringLiteral("トラブル対応Mail送信.Log"));
        // Exactly one saved message is expected later, so those of earlier rows must go first.
        for (const QString& file : unsentFiles())
            QDir(root.file(QStringLiteral("TMP"))).remove(file);

        // The sender's domain selects the route, so the route of a row is set through the address
        // and not through the session.
        const QString from = row.route == Route::Gmail ? QStringLiteral("kwib@gmail.com")
                             : row.route == Route::Aol ? QStringLiteral("kwib@aol.jp")
                                                       : sender;
        std::unique_ptr<SmtpTestServer> server;
        // A port on which nothing listens is the starting point; it stays in use for a row without
        // a server and is replaced below for the others.
        QString smtpAddress = QStringLiteral("127.0.0.1:") + QString::number(unusedLoopbackPort());
        // The words "not found" in the row's name select this address. Renaming that row would
        // silently turn it into a second test of a refused connection.
        if (QString::fromUtf8(row.name).contains(QStringLiteral("not found")))
            smtpAddress = QStringLiteral("no-such-host.invalid:25"); // never resolves (RFC 2606)
        // Built here and not through smtp(), which has no parameter for the size limit.
        if (row.mode) {
            SmtpTestServer::Options options;
            options.mode = *row.mode;
            options.user = account;
            options.password = password;
            options.sizeLimit = row.sizeLimit;
            server = std::make_unique<SmtpTestServer>(TestCertificates::shared(), options);
            ASSERT_TRUE(server->started()) << text(server->startError());
            // With host set to localhost the client reaches the same server by a name its
            // certificate does not carry, so the connection succeeds and the check of the name
            // fails.
            smtpAddress = (row.host.isEmpty() ? server->host() : row.host) + QLatin1Char(':') +
                          QString::number(server->port());
        }
        std::unique_ptr<Pop3TestServer> popServer;
        QString popAddress;
        if (row.wrongPopPassword) {
            popServer = pop(); // a server of its own: Dovecot delays logins after a failure
            ASSERT_TRUE(popServer->started());
            popAddress = popServer->host() + QLatin1Char(':') + QString::number(popServer->port());
        }
        // The POP and SMTP logins share the one account in the line, so the wrong password for POP
        // has to replace the row's credentials. The send must stop at POP, before SMTP is tried.
        const QString credentials =
            row.wrongPopPassword ? account + QStringLiteral(":wrong-pw") : row.credentials;
        report.MailSoft = webMailLine(smtpAddress, from, credentials, row.extra, popAddress);
        // With empty credentials the line ends in a space, which is trimmed, so it really is one
        // item short and not one with an empty last item.
        if (row.tooShort)
            report.MailSoft = webMailLine(smtpAddress, from, QString()).trimmed();
        if (!row.to.isEmpty())
            report.宛先 = row.to;
        report.CC = row.cc;
        // Added after the two readable files, so the failure comes from the third attachment
        // although the first ones are in order.
        if (row.missingAttachment)
            report.attachments.push_back({root.file(QStringLiteral("REP/GONE.TXT")).toUpper(),
                                          root.file(QStringLiteral("REP/gone.txt"))});
        // The server's certificate stays the same; the client is given another authority to trust,
        // which makes the verification fail. Set for each row, so the change does not last.
        environment.caFile = row.otherCa ? TestCertificates::shared().otherCaFile
                                         : TestCertificates::shared().caFile;
        // A silent server is noticed only when the time runs out. Two seconds keep those rows
        // quick, while the others get time enough for their own failure to come first.
        environment.deadline =
            row.shortDeadline ? std::chrono::seconds(2) : std::chrono::seconds(15);

        send();

        ASSERT_EQ(told.size(), 1u);
        const SendNotice& notice = told[0];
        // A Japanese sentence on the first line for the common failures, then the send's own
        // text with the library's, which is also what the log keeps.
        QString ownText = notice.text;
        // Splits the notice at its first line break: the general sentence before it, the send's
        // own text after it. A row without a sentence demands that there is no line break at all,
        // so an unexpected explanation is caught too.
        if (!row.sentence.isEmpty()) {
            const QString first = notice.text.section(QLatin1Char('\n'), 0, 0);
            EXPECT_TRUE(first.contains(row.sentence)) << text(notice.text);
            ownText = notice.text.section(QLatin1Char('\n'), 1);
        } else {
            EXPECT_FALSE(notice.text.contains(QLatin1Char('\n'))) << text(notice.text);
        }
        EXPECT_TRUE(ownText.startsWith(row.expected)) << text(notice.text);
        // In the program's words: what is English is the server's name, its reply after the
        // reply code, and the values of the line.
        EXPECT_EQ(text(englishWordsIn(ownText).join(QLatin1Char(' '))), "") << text(ownText);
        EXPECT_NE(text(notice.text), text(sentText));
        // For these rows the beginning alone would accept any text, so the pattern asks for
        // digits, a colon and something after it. The dot does not match a line break, so all of
        // it must be on one line.
        if (row.expected.endsWith(QLatin1Char(' '))) {
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^メール送信エラー \\d+:.+$"))
                            .match(ownText)
                            .hasMatch())
                << text(notice.text);
        }
        const QStringList lines = logLines();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(text(lines.first()),
                  text(QStringLiteral("メール送信 ") + caption + QStringLiteral(" 開始")));
        // Compares whole lines: the log holds exactly the send's own text, without the sentence
        // for the user.
        EXPECT_TRUE(lines.contains(ownText)) << text(lines.join(QLatin1Char('\n')));
        // The end line stands for a message that was sent, so it must not appear after a failure,
        // wherever in the log.
        for (const QString& line : lines)
            EXPECT_FALSE(line.contains(QStringLiteral(" 終了"))) << text(line);
        expectPasswordNowhere();

        if (server) {
            // Holds as well for the servers that go silent or drop the link in mid-message: none
            // of them counts a message as received.
            EXPECT_TRUE(server->received().isEmpty());
            // On a plain link not even an attempt to log in is allowed; over TLS an attempt is
            // normal, as with the wrong password. Reading row.mode is valid here because the
            // server exists only when a mode is given.
            EXPECT_TRUE(server->authAttempts().isEmpty() || *row.mode != Mode::Plain);
        }
        if (row.saved) {
            // Nothing the user wrote is lost: the composed message waits in TMP.
            ASSERT_EQ(unsentFiles().size(), 1) << text(unsentFiles().join(QLatin1Char(' ')));
            // The notice and the log show the path with the system's own separators, so the
            // expected path is converted before comparing and converted back before the file is
            // read.
            const QString saved =
                QDir::toNativeSeparators(root.file(QStringLiteral("TMP/") + unsentFiles().first()));
            EXPECT_EQ(text(notice.informativeText),
                      text(QStringLiteral("未送信のメールを次のファイルに保存しました。")));
            EXPECT_EQ(text(notice.path), text(saved));
            EXPECT_TRUE(lines.contains(QStringLiteral("未送信のメールを保存しました: ") + saved))
                << text(lines.join(QLatin1Char('\n')));
            const QJsonObject parsed = mimetest::readWithPython(
                reportmailtest::readBytes(QDir::fromNativeSeparators(saved)));
            // The file is parsed and its attachments compared, because a file that merely exists
            // could still be cut short.
            EXPECT_EQ(text(mimetest::header(parsed, QStringLiteral("Subject"))), text(report.件名));
            expectAttachments(parsed);
        } else {
            // Nothing may be left behind either, such as the beginning of a message that could not
            // be finished.
            EXPECT_TRUE(unsentFiles().isEmpty());
        }
    }
}

// The password may influence neither the wording of a failure nor the log. Each failure is
// repeated with all the passwords, and the texts are compared with that of the first, a word that
// stands in no message.
TEST_F(SendViaWebMailTest, ErrorTextsAreTheSameWhateverThePassword) {
    // Passwords that are words of the library's own messages, or single letters and digits of
    // them: a text that hid the password by replacing it would give each one away.
    const QString passwords[] = {QStringLiteral("Xq7-unrelated"),
                                 QStringLiteral("connect"),
                                 QStringLiteral("to"),
                                 QStringLiteral("p"),
                                 QStringLiteral("1"),
                                 QStringLiteral("server"),
                                 QStringLiteral("Authentication")};
    // Failures whose texts hold nothing that changes from one attempt to the next but figures.
    // (A silent server is left out: which of two equal timers fires first decides its text.)
    enum class Failure { ServerDown, LoginRefused };
    const struct {
        const char* name;
        Failure failure;
    } failures[] = {{"server down", Failure::ServerDown}, {"login refused", Failure::LoginRefused}};
    const int downPort = unusedLoopbackPort();
    // Only the figures of one attempt (milliseconds, the port of each server) may differ.
    const auto shape = [](QString value) {
        return value.replace(QRegularExpression(QStringLiteral("\\d+")), QStringLiteral("#"));
    };
    for (const auto& row : failures) {
        SCOPED_TRACE(row.name);
        // Declared outside the loop over the passwords, so that all logins of one failure meet the
        // same server and the password is all that differs.
        std::unique_ptr<SmtpTestServer> server;
        QString smtpAddress = QStringLiteral("127.0.0.1:") + QString::number(downPort);
        if (row.failure != Failure::ServerDown) {
            // The server's account has a password of its own, so every login below is refused.
            server = smtp(Mode::StartTls, account, QStringLiteral("the-servers-own"));
            ASSERT_TRUE(server->started());
            smtpAddress = address(*server);
        }
        std::optional<QString> first;
        for (const QString& secret : passwords) {
            SCOPED_TRACE(text(secret));
            // Without this the line looked for below could come from the previous password, whose
            // text is meant to be the same.
            QDir(root.file(QStringLiteral("TMP")))
                .remove(QStringLiteral("トラブル対応Mail送信.Log"));
            report.MailSoft = webMailLine(smtpAddress, sender, account + QLatin1Char(':') + secret);
            send();
            ASSERT_EQ(told.size(), 1u);
            // The box puts a Japanese sentence before the system's text; the log keeps the latter.
            const QString error = told[0].text;
            // If the words are absent, indexOf gives -1 and mid returns the whole text, so the
            // next check fails and prints it.
            const QString systemText = error.mid(error.indexOf(QStringLiteral("メール送信エラー")));
            EXPECT_TRUE(systemText.startsWith(QStringLiteral("メール送信エラー"))) << text(error);
            // An asterisk would be the trace of a masked password, and the place of the mask would
            // tell where the password matched the text.
            EXPECT_FALSE(error.contains(QLatin1Char('*'))) << text(error);
            EXPECT_TRUE(logLines().contains(systemText)) << text(systemText);
            if (!first)
                first = shape(error);
            // Compares the full text, so the sentence before the system's text is held to the same
            // rule.
            EXPECT_EQ(text(shape(error)), text(*first));
        }
    }
}

// The attachment passes the checks made before sending and breaks only when it is read, when the
// conversation with the server may already have begun. It follows the two readable files from
// SetUp, so there is something that could wrongly go out or be saved as a part of a message.
TEST_F(SendViaWebMailTest, AttachmentThatFailsWhileSendingStopsTheMessageAndSavesNoPart) {
    auto server = smtp(Mode::StartTls);
    ASSERT_TRUE(server->started());
    report.MailSoft = webMailLine(address(*server), sender, account + QLatin1Char(':') + password);
    // Opens as a regular file, then fails its first read (EIO): address 0 is never mapped.
    report.attachments.push_back(
        {QStringLiteral("/PROC/SELF/MEM"), QStringLiteral("/proc/self/mem")});
    send();

    ASSERT_EQ(told.size(), 1u);
    const QString unreadable = QStringLiteral("添付ファイル「/proc/self/mem」を読み込めません。");
    EXPECT_TRUE(told[0].text.startsWith(QStringLiteral("メール送信エラー"))) << text(told[0].text);
    // The reason has to name the file, as the user can act only on knowing which attachment to
    // take out.
    EXPECT_TRUE(told[0].text.contains(unreadable)) << text(told[0].text);
    // The same read fails again when the message is to be saved: no half message is left.
    EXPECT_EQ(text(told[0].informativeText),
              text(QStringLiteral("未送信のメールを保存できませんでした: ") + unreadable));
    // The save may have started a file before the read failed, so TMP is checked for leftovers and
    // not just the notice.
    EXPECT_TRUE(unsentFiles().isEmpty()) << text(unsentFiles().join(QLatin1Char(' ')));
    const QStringList lines = logLines();
    EXPECT_TRUE(lines.contains(told[0].text)) << text(lines.join(QLatin1Char('\n')));
    EXPECT_TRUE(
        lines.contains(QStringLiteral("未送信のメールを保存できませんでした: ") + unreadable))
        << text(lines.join(QLatin1Char('\n')));
    // The server must not take the cut-off message for a complete one: a client that closed it in
    // the regular way would get it delivered without its last attachment.
    EXPECT_TRUE(server->received().isEmpty());
}

// The advice about another way to log in must follow from the server's reply, not from the route:
// the second row gets it on an ordinary server, and the third, with a plain wrong password, must
// not get it. In each case the composed message stays in TMP.
TEST_F(SendViaWebMailTest, PasswordLoginThatTheServiceNoLongerTakesIsExplainedAndTheMessageKept) {
    struct Row {
        const char* name;
        QString from;
        QString reply; // empty: the server checks the password as usual
        QString password;
        bool advised;
    };
    const Row rows[] = {
        {"Outlook.com route, basic authentication disabled", QStringLiteral("me@outlook.jp"),
         QStringLiteral("535 5.7.139 Authentication unsuccessful, basic authentication is "
                        "disabled. [PR1P264CA0001.FRAP264.PROD.OUTLOOK.COM]"),
         password, true},
        {"work account on its own server", sender,
         QStringLiteral("550 5.7.30 Basic authentication is not supported for Client Submission."),
         password, true},
        {"an ordinary wrong password", sender, QString(), QStringLiteral("wrong-pw"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SmtpTestServer::Options options;
        options.mode = Mode::StartTls;
        options.user = account;
        options.password = password;
        // A reply given here is the server's answer even to the right password, which is what the
        // first two rows send; left empty, the password is checked and the third row's is refused.
        options.refuseBasic = row.reply;
        SmtpTestServer server(TestCertificates::shared(), options);
        ASSERT_TRUE(server.started()) << text(server.startError());
        // Each row must leave one saved message, so that of the row before is removed.
        for (const QString& eml : unsentFiles())
            QFile::remove(root.file(QStringLiteral("TMP/") + eml));
        report.MailSoft =
            webMailLine(address(server), row.from, account + QLatin1Char(':') + row.password);
        noticesWaited.clear();
        send();

        ASSERT_EQ(told.size(), 1u);
        const QString shown = told[0].text;
        // Comparing with the flag tests both directions: the advice has to be there for the first
        // two rows and must not appear for the third.
        EXPECT_EQ(
            shown.startsWith(QStringLiteral("このアカウントはパスワードでのログインができません")),
            row.advised)
            << text(shown);
        EXPECT_EQ(shown.contains(QStringLiteral(" OAUTH2")), row.advised) << text(shown);
        // The server's own words stay in the text, for the desk that reads the log.
        if (!row.reply.isEmpty()) {
            // Takes the second word of the reply, for example 5.7.139 out of "535 5.7.139
            // Authentication", the code that tells this refusal from a wrong password.
            EXPECT_TRUE(shown.contains(row.reply.section(QLatin1Char(' '), 1, 1))) << text(shown);
        }
        // Logged as told, less a general sentence for the user on the first line.
        EXPECT_TRUE(logLines().contains(shown) ||
                    logLines().contains(shown.section(QLatin1Char('\n'), 1)));
        EXPECT_TRUE(server.received().isEmpty());
        EXPECT_EQ(unsentFiles().size(), 1);
        expectPasswordNowhere();
    }
}
