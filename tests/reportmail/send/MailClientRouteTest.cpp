// The mail-client route: the report handed to msmtp as the sendmail program and delivered to a
// real aiosmtpd server, read back with Python's email package; the desktop composer replaced
// by a script that records its arguments.
#include "mailservers/MailServers.h"
#include "platform/text/TextCodec.h"
#include "reportmail/send/SendLog.h"
#include "reportmail/send/SendViaMailClient.h"
#include "support/FileBytes.h"
#include "support/MimeTestReader.h"
#include "support/ScopedVariable.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTest>
#include <gtest/gtest.h>

using namespace reportmail;
using namespace testsupport;
using reportmailtest::readBytes;
using reportmailtest::writeBytes;

namespace {

const QString caption = QStringLiteral("トラブル対応Mail送信(MsOutLookExpress)");
const QString sender = QStringLiteral("desk-user@example.jp");

// Returns the path it was given, so a call can be assigned straight to an environment program. The
// execute permission is needed because the routes start the file itself as a program, and the
// #!/bin/sh line then picks the shell that runs the body.
QString writeScript(const QString& path, const QString& body) {
    writeBytes(path, ("#!/bin/sh\n" + body).toUtf8());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Tests change report and environment, call send(), and then compare four outcomes: the returned
// notices, the log, the .eml files in TMP and what the server received. googletest builds a new
// fixture for each TEST_F, so nothing carries over between tests. Within one test everything does,
// which is why the table loops reset what the previous row left behind.
class MailClientRoute : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // certificates or folders.
        ASSERT_TRUE(TestCertificates::shared().error.isEmpty());
        // EXE becomes the report's StartDirectory, REP holds the attachments, and TMP is where the
        // tests look for the log and the kept messages. The send is told about EXE alone, so it
        // has to find TMP as a sibling of that folder.
        for (const char* name : {"EXE", "TMP", "REP"})
            ASSERT_TRUE(QDir(root.path()).mkpath(QString::fromUtf8(name)));
        report.MailSoft = QStringLiteral("MsOutLookExpress");
        report.RecipDisplayName = QStringLiteral("サポート担当様");
        report.宛先 = QStringLiteral("  support@example.jp ");
        report.件名 = QStringLiteral(" 画面が固まる件 ");
        report.本文 = QStringLiteral("  起動直後に止まります。\r\nよろしくお願いします。 ");
        report.caption = caption;
        report.StartDirectory = root.file(QStringLiteral("EXE"));
        environment.senderAddress = sender;
        // Neither default program exists below root. A test has to set the one it needs, and a
        // route that picks the wrong one ends in the No:1 refusal instead of starting a program
        // installed on the machine.
        environment.composerProgram = root.file(QStringLiteral("no-composer"));
        environment.sendmailProgram = root.file(QStringLiteral("no-sendmail"));
        environment.deadline = std::chrono::seconds(30);
    }

    // The login is set for StartTls alone and has to match what msmtpFor() writes: user desk with
    // the password desk-S3cret.
    std::unique_ptr<SmtpTestServer>
    startServer(SmtpTestServer::Mode mode = SmtpTestServer::Mode::Plain) {
        SmtpTestServer::Options options;
        options.mode = mode;
        if (mode == SmtpTestServer::Mode::StartTls) {
            options.user = QStringLiteral("desk");
            options.password = QStringLiteral("desk-S3cret");
        }
        auto server = std::make_unique<SmtpTestServer>(TestCertificates::shared(), options);
        // EXPECT is used because googletest's ASSERT macros return without a value and so do not
        // compile in a function that returns one. The tests therefore repeat the check with
        // ASSERT_TRUE before they use the port.
        EXPECT_TRUE(server->started()) << server->startError().toStdString();
        return server;
    }
    // Writes an msmtp setup into a folder of its own, so one test can keep several side by side,
    // and returns what writeMsmtpSendmail() gives for use as sendmailProgram. The password also
    // chooses the connection: empty means no STARTTLS and no login, for a Plain server; any other
    // text, even a wrong one, turns on both.
    QString msmtpFor(int port, const QString& name, const QString& password = {}) {
        const QString dir = root.file(name);
        QDir().mkpath(dir);
        MsmtpOptions options;
        options.port = port;
        if (!password.isEmpty()) {
            options.startTls = true;
            options.caFile = TestCertificates::shared().caFile;
            options.user = QStringLiteral("desk");
            options.password = password;
        }
        return writeMsmtpSendmail(dir, options);
    }
    // Creates the file in REP and lists it in the report, so the order of calls is the order in
    // which the tests expect the parts. The first member is the path in capitals, the second the
    // real one. Expected names such as "エラー記録.log" keep their small letters, so they must come
    // from the second.
    QString attachmentFile(const QString& name, const QByteArray& bytes) {
        const QString path = QDir(root.file(QStringLiteral("REP"))).filePath(name);
        writeBytes(path, bytes);
        report.attachments.push_back({path.toUpper(), path});
        return path;
    }

    // Runs one complete send with a log and session of its own and hands back the notices meant
    // for the user. The session is given the log, so the log is declared first and outlives it.
    // Both are gone on return, before a test reads the log file.
    std::vector<SendNotice> send() {
        SendLog log(report.StartDirectory);
        SendSession session(log, report.StartDirectory, environment, {});
        SendViaMailClient(report, session);
        return session.takeNotices();
    }
    // The text of each line of the send log, without its timestamp; the file is Shift_JIS.
    QStringList logTexts() const {
        const QByteArray bytes =
            readBytes(QDir(root.file(QStringLiteral("TMP")))
                          .filePath(QStringLiteral("トラブル対応Mail送信.Log")));
        auto text = platform::decodeShiftJis(bytes);
        EXPECT_TRUE(text);
        // A text that ends with CR LF splits into one piece more than it has lines: "A\r\nB\r\n"
        // gives "A", "B" and "". The takeLast() below checks that last empty piece and also
        // removes it, so the loop does not take it for a line without a timestamp.
        QStringList lines = text.value().split(QStringLiteral("\r\n"));
        EXPECT_EQ(lines.takeLast(), QString()); // every line ends with CR LF
        for (QString& line : lines) {
            // The timestamp fills indexes 0 to 18, the blank is at 19 and the text begins at 20.
            // The size is tested first so that at(19) stays within the line, and more than 20
            // characters means that some text follows.
            EXPECT_EQ(line.size() > 20 && line.at(19) == QLatin1Char(' '), true)
                << line.toStdString();
            line = line.mid(20);
        }
        return lines;
    }
    // Gives bare file names without the folder, so callers put the TMP path in front before they
    // open or remove one.
    QStringList unsentMessages() const {
        return QDir(root.file(QStringLiteral("TMP")))
            .entryList({QStringLiteral("*.eml")}, QDir::Files);
    }

    TestFolder root;
    ReportToSend report;
    SendEnvironment environment;
};

TEST_F(MailClientRoute, DeliversTheReportThroughTheSendmailProgram) {
    auto server = startServer(SmtpTestServer::Mode::StartTls);
    ASSERT_TRUE(server->started());
    environment.sendmailProgram =
        msmtpFor(server->port(), QStringLiteral("msmtp"), QStringLiteral("desk-S3cret"));
    report.CC = QStringLiteral(" cc@example.jp");
    report.BCC = QStringLiteral("hidden@example.jp ");
    const QByteArray log = "2026/12/22 10:00:00 起動\r\n";
    // The length has to be given because the data holds a zero byte: 4 bytes, 19 characters of
    // text and 3 more bytes make 26. Without it the array would end before the zero byte, at 23,
    // and the comparison at the end would no longer cover binary content.
    const QByteArray picture("\xFF\xD8\xFF\xE0 not really a jpeg \x00\x01\x02", 26);
    attachmentFile(QStringLiteral("エラー記録.log"), log);
    attachmentFile(QStringLiteral("画面 コピー.jpg"), picture);
    report.開封 = true;
    report.重要 = true; // no effect on this route

    const auto notices = send();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, QStringLiteral("メールを送信しました。"));
    EXPECT_EQ(notices[0].informativeText, QString());
    EXPECT_EQ(logTexts(),
              QStringList({QStringLiteral("メール送信 ") + caption + QStringLiteral(" 開始"),
                           QStringLiteral("メール送信 ") + caption + QStringLiteral(" 終了")}));
    EXPECT_TRUE(unsentMessages().isEmpty()) << unsentMessages().join(u' ').toStdString();

    const auto received = server->received();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].mailFrom, sender);
    // These are the envelope recipients, trimmed and in the order To, CC, BCC. The BCC address has
    // to be here to be delivered, while the checks below require that it appears nowhere in the
    // message itself.
    EXPECT_EQ(received[0].recipients,
              QStringList({QStringLiteral("support@example.jp"), QStringLiteral("cc@example.jp"),
                           QStringLiteral("hidden@example.jp")}));
    const QJsonObject parsed = mimetest::readWithPython(received[0].content);
    EXPECT_EQ(parsed[QStringLiteral("defects")].toArray().size(), 0);
    // Each entry is a pair: the display name at 0 and the address at 1.
    const QJsonArray to = parsed[QStringLiteral("toLegacy")].toArray();
    ASSERT_EQ(to.size(), 1);
    EXPECT_EQ(to[0][0].toString(), QStringLiteral("サポート担当様"));
    EXPECT_EQ(to[0][1].toString(), QStringLiteral("support@example.jp"));
    EXPECT_EQ(mimetest::header(parsed, QStringLiteral("Cc")), QStringLiteral("cc@example.jp"));
    // isNull() tells a header that is absent from one that is present but empty; an empty Bcc line
    // would fail here.
    EXPECT_TRUE(mimetest::header(parsed, QStringLiteral("Bcc")).isNull());
    EXPECT_FALSE(received[0].content.contains("hidden@"));
    EXPECT_EQ(mimetest::header(parsed, QStringLiteral("Subject")),
              QStringLiteral("画面が固まる件"));
    EXPECT_EQ(mimetest::header(parsed, QStringLiteral("Disposition-Notification-To")), sender);
    EXPECT_TRUE(mimetest::header(parsed, QStringLiteral("X-Priority")).isNull());
    // Trimmed, then one blank per attachment; the line break comes through as CR LF.
    EXPECT_EQ(parsed[QStringLiteral("body")].toString(),
              QStringLiteral("起動直後に止まります。\r\nよろしくお願いします。  "));
    const QJsonArray parts = parsed[QStringLiteral("parts")].toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0][QStringLiteral("filename")].toString(), QStringLiteral("エラー記録.log"));
    // The reader's JSON carries the content as base64, so it is decoded before the bytes are
    // compared. That keeps the CR LF of the log and the zero byte of the picture in the
    // comparison.
    EXPECT_EQ(QByteArray::fromBase64(parts[0][QStringLiteral("content")].toString().toLatin1()),
              log);
    EXPECT_EQ(parts[1][QStringLiteral("filename")].toString(), QStringLiteral("画面 コピー.jpg"));
    EXPECT_EQ(QByteArray::fromBase64(parts[1][QStringLiteral("content")].toString().toLatin1()),
              picture);
}

TEST_F(MailClientRoute, DocomoRecipientsReadReceiptAndEmptyCopies) {
    auto server = startServer();
    ASSERT_TRUE(server->started());
    environment.sendmailProgram = msmtpFor(server->port(), QStringLiteral("msmtp"));
    // Attached once for all three rows. The docomo row expects none of them in its message, yet
    // the rows after it expect three again, so the send must leave the report's own list as it is.
    attachmentFile(QStringLiteral("a.rep"), "a");
    attachmentFile(QStringLiteral("b.rep"), "b");
    attachmentFile(QStringLiteral("c.rep"), "c");

    struct Row {
        const char* name;
        QString to;
        QString body;
        bool 開封;
        int attachments;
        QString bodyEnd;
    };
    // The rows copy 本文 here, before the loop overwrites it. In the second row the capitals do not
    // match the docomo rule, so three files add three blanks after the trimmed body. In the third,
    // two blanks trim to nothing and the three added ones are the whole body.
    const Row rows[] = {
        {"docomo: no attachments, no trailing blanks", QStringLiteral("desk@docomo.ne.jp"),
         report.本文, false, 0, QStringLiteral("お願いします。")},
        {"docomo fragment compared in its letter case", QStringLiteral("desk@DOCOMO.ne.jp"),
         report.本文, true, 3, QStringLiteral("お願いします。   ")},
        {"an empty body still takes its attachments", QStringLiteral("desk@example.jp"),
         QStringLiteral("  "), false, 3, QStringLiteral("   ")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        report.宛先 = row.to;
        report.本文 = row.body;
        report.開封 = row.開封;
        const auto notices = send();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].text, QStringLiteral("メールを送信しました。"));
        // The server keeps the messages of earlier rows, so the last one belongs to this send. The
        // rows use different addresses, so a message left over from the row before would fail the
        // recipient check.
        const auto received = server->received();
        ASSERT_FALSE(received.isEmpty());
        EXPECT_EQ(received.last().recipients, QStringList({row.to})); // no CC, no BCC
        const QJsonObject parsed = mimetest::readWithPython(received.last().content);
        EXPECT_TRUE(mimetest::header(parsed, QStringLiteral("Cc")).isNull());
        EXPECT_EQ(parsed[QStringLiteral("parts")].toArray().size(), row.attachments);
        EXPECT_TRUE(parsed[QStringLiteral("body")].toString().endsWith(row.bodyEnd))
            << parsed[QStringLiteral("body")].toString().toStdString();
        // Together with the check above this fixes the number of trailing blanks. A body of four
        // blanks also ends with three, so in the last row the first check alone would let one too
        // many pass.
        EXPECT_FALSE(parsed[QStringLiteral("body")].toString().endsWith(row.bodyEnd + u' '));
        EXPECT_EQ(mimetest::header(parsed, QStringLiteral("Disposition-Notification-To")).isNull(),
                  !row.開封);
    }
}

TEST_F(MailClientRoute, FailuresAreLoggedToldAndKeepTheMessage) {
    auto server = startServer(SmtpTestServer::Mode::StartTls);
    ASSERT_TRUE(server->started());
    struct Row {
        const char* name;
        QString program;
        QString to;
        const char* programWords; // what msmtp says, as part of the description
        const char* says;         // what its exit status means (sysexits.h), in Japanese
    };
    // Each row gets its msmtp folder before the loop starts. The first two reach the same server,
    // one with a password it refuses and one with the right password but a recipient it refuses.
    // The third has no password and points to a port where nothing listens, so it fails before any
    // SMTP exchange.
    const Row rows[] = {
        {"wrong password",
         msmtpFor(server->port(), QStringLiteral("auth"), QStringLiteral("wrong")),
         QStringLiteral("support@example.jp"), "（77）", "認められませんでした"},
        {"refused recipient",
         msmtpFor(server->port(), QStringLiteral("rcpt"), QStringLiteral("desk-S3cret")),
         QStringLiteral("refused@example.jp"), "（65）", "受け付けられませんでした"},
        {"nothing listening", msmtpFor(unusedLoopbackPort(), QStringLiteral("closed")),
         QStringLiteral("support@example.jp"), "（75）", "一時的に送れませんでした"},
    };
    attachmentFile(QStringLiteral("記録.txt"), "kept");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The checks below count the results of a single send, three log lines and one .eml file,
        // so what the previous row left is removed first. On the first row there is no log yet;
        // remove() then just returns false.
        QFile::remove(QDir(root.file(QStringLiteral("TMP")))
                          .filePath(QStringLiteral("トラブル対応Mail送信.Log")));
        for (const QString& old : unsentMessages())
            QFile::remove(QDir(root.file(QStringLiteral("TMP"))).filePath(old));
        environment.sendmailProgram = row.program;
        report.宛先 = row.to;

        const auto notices = send();
        ASSERT_EQ(notices.size(), 1u);
        const QString text = notices[0].text;
        EXPECT_TRUE(
            text.startsWith(QStringLiteral("メール送信エラー No:9 送信プログラムが失敗しました")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(row.programWords))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(row.says))) << text.toStdString();
        // The program's own words are quoted after the program's name.
        EXPECT_TRUE(text.contains(QStringLiteral("（送信プログラムの出力: msmtp")))
            << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("desk-S3cret")));

        // The message is kept in TMP and named in the box and in the log, after the error.
        const QStringList kept = unsentMessages();
        ASSERT_EQ(kept.size(), 1);
        const QString keptPath = QDir(root.file(QStringLiteral("TMP"))).filePath(kept[0]);
        // The sentence and the path are separate members of the notice, so the path is compared by
        // itself and does not appear in the expected sentence.
        EXPECT_EQ(notices[0].informativeText,
                  QStringLiteral("未送信のメールを次のファイルに保存しました。"));
        EXPECT_EQ(notices[0].path, QDir::toNativeSeparators(keptPath));
        const QJsonObject parsed = mimetest::readWithPython(readBytes(keptPath));
        EXPECT_EQ(mimetest::header(parsed, QStringLiteral("Subject")),
                  QStringLiteral("画面が固まる件"));
        EXPECT_EQ(parsed[QStringLiteral("parts")].toArray().size(), 1);
        // A failed send leaves the start line, the same text the box showed, and a line naming the
        // kept file. The 終了 line of a successful send is absent.
        const QStringList lines = logTexts();
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines[0], QStringLiteral("メール送信 ") + caption + QStringLiteral(" 開始"));
        EXPECT_EQ(lines[1], text);
        EXPECT_TRUE(lines[2].contains(QDir::toNativeSeparators(keptPath)))
            << lines[2].toStdString();
    }
    // Checked after the loop, so it covers all three rows: none of them may have delivered a
    // message.
    EXPECT_TRUE(server->received().isEmpty());
}

TEST_F(MailClientRoute, RefusalsBeforeAnythingGoesOut) {
    auto server = startServer();
    ASSERT_TRUE(server->started());
    const QString msmtp = msmtpFor(server->port(), QStringLiteral("msmtp"));
    // arrange() spoils one thing in an otherwise working setup. text is compared in full against
    // both the box and the log, and advice defaults to empty, so a row that leaves it out requires
    // that no advice is shown.
    struct Row {
        const char* name;
        std::function<void()> arrange;
        QString text;
        QString advice = QString();
    };
    // The expected texts quote this path and the next one, so both are built before the table. The
    // lambdas capture by reference and run in the loop below, while these locals still exist.
    const QString missingProgram = root.file(QStringLiteral("no-such-sendmail"));
    const QString missingFile =
        QDir(root.file(QStringLiteral("REP"))).filePath(QStringLiteral("消えた.rep"));
    const Row rows[] = {
        {"sendmail program missing", [&] { environment.sendmailProgram = missingProgram; },
         QStringLiteral("メール接続エラー No:1 送信プログラム ") + missingProgram +
             QStringLiteral(" が見つかりません。"),
         // A fresh desktop has no sendmail program: the box says what to do about it.
         QStringLiteral("環境変数 KWIB_SENDMAIL で送信プログラムを指定するか、sendmail 互換の"
                        "プログラム（Debian では msmtp-mta など）を入れて設定してください。"
                        "デスクトップのメールプログラムで送るときは「送信前確認」にチェックを"
                        "入れてください。")},
        {"attachment file missing",
         [&] {
             // Listed directly instead of through attachmentFile(), which would create the file.
             // The expected text quotes the second member, the path in its real letter case.
             report.attachments.push_back({missingFile.toUpper(), missingFile});
         },
         QStringLiteral("メール送信エラー No:7 添付ファイル「") + missingFile +
             QStringLiteral("」を読み込めません。")},
        {"CC of blanks alone: an empty address, refused",
         [&] { report.CC = QStringLiteral("   "); },
         QStringLiteral("メール送信エラー No:4 CCのメールアドレスがありません。")},
        {"BCC that could be read as an option",
         [&] { report.BCC = QStringLiteral("-oQ/tmp@example.jp"); },
         QStringLiteral(
             "メール送信エラー No:4 BCCのメールアドレス「-oQ/tmp@example.jp」は使えません。")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(QDir(root.file(QStringLiteral("TMP")))
                          .filePath(QStringLiteral("トラブル対応Mail送信.Log")));
        // The working values have to be restored before arrange() runs. Otherwise the missing
        // program of the first row would still be set in the second, and each later row would have
        // two faults at once.
        environment.sendmailProgram = msmtp;
        report.attachments.clear();
        // An empty CC or BCC means that there is no such recipient and is accepted. The row with
        // three blanks differs: it counts as a given address that trims to nothing, which is
        // refused with No:4.
        report.CC.clear();
        report.BCC.clear();
        row.arrange();
        const auto notices = send();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].text, row.text);
        EXPECT_EQ(notices[0].informativeText, row.advice);
        EXPECT_EQ(logTexts(),
                  QStringList({QStringLiteral("メール送信 ") + caption + QStringLiteral(" 開始"),
                               row.text}));
        // Unlike a failure of the sendmail program, a refusal leaves no .eml file behind, and the
        // log ends with the refusal itself.
        EXPECT_TRUE(unsentMessages().isEmpty());
    }
    EXPECT_TRUE(server->received().isEmpty());
}

TEST_F(MailClientRoute, WithConfirmationTheComposerOpensAndNothingClaimsItWasSent) {
    const QString argsFile = root.file(QStringLiteral("args"));
    // The script writes one argument per line. The quoted "$@" keeps an argument with blanks
    // whole, so "記録 1.txt" stays on one line. arg() replaces %1 with the path of the record and
    // leaves %s for printf, since its markers are a percent sign and a digit.
    environment.composerProgram = writeScript(
        root.file(QStringLiteral("composer")),
        QStringLiteral("for a in \"$@\"; do printf '%s\\n' \"$a\"; done >'%1'\n").arg(argsFile));
    report.送信前確認 = true;
    report.開封 = true;
    report.CC = QStringLiteral("cc@example.jp");
    report.BCC = QStringLiteral("hidden@example.jp");
    // The two names show that the arguments reach the composer as they are. If they went through a
    // shell unquoted, the blank would split the first path and $(id) would be replaced by the
    // output of a command.
    const QString first = attachmentFile(QStringLiteral("記録 1.txt"), "1");
    const QString second = attachmentFile(QStringLiteral("$(id).txt"), "2");

    const auto notices = send();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, QStringLiteral("報告をメールプログラムに渡しました。"));
    EXPECT_EQ(notices[0].informativeText,
              QStringLiteral("メールプログラムの画面で内容を確かめて送信してください。"
                             "開封確認が必要なときは、メールプログラムで指定してください。"));
    EXPECT_EQ(logTexts(),
              QStringList({QStringLiteral("メール送信 ") + caption + QStringLiteral(" 開始"),
                           QStringLiteral("メール送信 ") + caption +
                               QStringLiteral(" メールプログラムに渡しました")}));
    // The body arrives trimmed, with LF where the report has CR LF, and with two blanks at its end
    // for the two attachments. In the record it takes up two lines, although it is one argument.
    EXPECT_EQ(QString::fromUtf8(readBytes(argsFile)),
              QStringLiteral("--utf8\n--to\nsupport@example.jp\n--cc\ncc@example.jp\n--bcc\n"
                             "hidden@example.jp\n--subject\n画面が固まる件\n--body\n"
                             "起動直後に止まります。\nよろしくお願いします。  \n--attach\n") +
                  first + QStringLiteral("\n--attach\n") + second + QStringLiteral("\n"));

    // A composer that fails is the send error, with its own words.
    environment.composerProgram =
        writeScript(root.file(QStringLiteral("failing")),
                    QStringLiteral("echo 'no mail program' >&2\nexit 3\n"));
    // The report is unchanged from the send above, with 送信前確認 and both attachments still set, so
    // the different outcome comes from the program alone. The text looked for was written to
    // standard error.
    const auto failed = send();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_TRUE(failed[0].text.startsWith(QStringLiteral("メール送信エラー No:10 ")))
        << failed[0].text.toStdString();
    EXPECT_TRUE(failed[0].text.contains(QStringLiteral("no mail program")));

    // A composer that is not there cannot be signed on to.
    environment.composerProgram = root.file(QStringLiteral("no-composer"));
    const auto missing = send();
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_TRUE(missing[0].text.startsWith(QStringLiteral("メール接続エラー No:1 ")))
        << missing[0].text.toStdString();
}

TEST_F(MailClientRoute, StartsTheClientProgramOfTheTableWhenItIsThere) {
    auto server = startServer();
    ASSERT_TRUE(server->started());
    environment.sendmailProgram = msmtpFor(server->port(), QStringLiteral("msmtp"));
    const QString programFiles = root.file(QStringLiteral("Program Files"));
    const QString started = root.file(QStringLiteral("started"));
    ASSERT_TRUE(QDir().mkpath(programFiles + QStringLiteral("/Windows Live/Mail")));
    // A shell script stands at the place where the table expects the Live Mail program; the file
    // it writes shows that it was started.
    writeScript(programFiles + QStringLiteral("/Windows Live/Mail/wlmail.exe"),
                QStringLiteral("echo started >'%1'\n").arg(started));
    environment.programFiles = programFiles;

    // The path is put together from the folder and the table's entry without the program having to
    // exist, as the /pf case shows. An empty folder gives an empty path, not one that begins at
    // the root directory.
    EXPECT_EQ(mailClientProgramPath(QStringLiteral("MsLiveMail"), programFiles),
              programFiles + QStringLiteral("/Windows Live/Mail/wlmail.exe"));
    EXPECT_EQ(mailClientProgramPath(QStringLiteral("MsOfficeOutLook"), QStringLiteral("/pf")),
              QStringLiteral("/pf/Microsoft Office/Office/OUTLOOK.EXE"));
    EXPECT_EQ(mailClientProgramPath(QStringLiteral("MsLiveMail"), QString()), QString());

    // Outlook Express is not installed there: nothing is said about it and the send goes on.
    auto notices = send();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, QStringLiteral("メールを送信しました。"));
    // MailSoft is still MsOutLookExpress from SetUp, and the one client program that was created
    // belongs to MsLiveMail.
    EXPECT_FALSE(QFile::exists(started));

    report.MailSoft = QStringLiteral("MsLiveMail");
    notices = send();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, QStringLiteral("メールを送信しました。"));
    // The send can return before the client program has done its work, so the test waits up to ten
    // seconds for the file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(started); }, 10000));
    EXPECT_EQ(server->received().size(), 2);
}

TEST_F(MailClientRoute, HelperProgramsGetNoSecretOfTheProgram) {
    // Put into the test's own environment, which a child process inherits unless the code that
    // starts it removes the variable.
    const testsupport::ScopedVariable secret("KWIB_DATABASE_PASSWORD", QStringLiteral("Pw-4711"));
    // Each program records the environment it was started with; the sendmail program also
    // takes the whole message, so the send succeeds.
    const auto recorder = [this](const QString& name, const QString& rest) {
        const QString record = root.file(name + QStringLiteral(".env"));
        // The environment goes to a .part file that is renamed once complete. The wait further
        // down looks only for the final name, so without the rename it could read a record that is
        // half written.
        writeScript(root.file(name),
                    QStringLiteral("env >'%1.part' && mv '%1.part' '%1'\n").arg(record) + rest);
        return record;
    };
    const QString sendmailRecord =
        recorder(QStringLiteral("sendmail"), QStringLiteral("cat >/dev/null\n"));
    environment.sendmailProgram = root.file(QStringLiteral("sendmail"));
    const QString programFiles = root.file(QStringLiteral("Program Files"));
    ASSERT_TRUE(QDir().mkpath(programFiles + QStringLiteral("/Windows Live/Mail")));
    // The name includes folders, so the script lands where the table looks for it. Those folders
    // have to exist before the recorder writes there, hence the mkpath() above.
    const QString clientRecord =
        recorder(QStringLiteral("Program Files/Windows Live/Mail/wlmail.exe"), {});
    environment.programFiles = programFiles;
    report.MailSoft = QStringLiteral("MsLiveMail");
    auto notices = send();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, QStringLiteral("メールを送信しました。"));

    const QString composerRecord = recorder(QStringLiteral("composer"), {});
    environment.composerProgram = root.file(QStringLiteral("composer"));
    // One send cannot cover all three programs: without the confirmation the sendmail program
    // takes the message, with it the composer does.
    report.送信前確認 = true;
    notices = send();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, QStringLiteral("報告をメールプログラムに渡しました。"));

    for (const QString& record : {sendmailRecord, clientRecord, composerRecord}) {
        SCOPED_TRACE(record.toStdString());
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(record); }, 10000));
        const QString recorded = QString::fromLocal8Bit(readBytes(record));
        // Finding PATH proves that an environment was really recorded; an empty record would pass
        // the two checks below as well. The line break in front keeps a longer name that ends in
        // PATH from matching.
        EXPECT_TRUE(recorded.contains(QStringLiteral("\nPATH="))) << recorded.toStdString();
        EXPECT_FALSE(recorded.contains(QStringLiteral("KWIB_DATABASE_PASSWORD")));
        // The value is looked for apart from the name, so a password handed on under another
        // variable is found too.
        EXPECT_FALSE(recorded.contains(QStringLiteral("Pw-4711")));
    }
}

} // namespace
