// The sendmail hand-off with msmtp as the program, pointed at real aiosmtpd servers.
#include "platform/transport/SendmailRunner.h"

#include "mailservers/MailServers.h"
#include "platform/transport/SmtpMessageReader.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>

using namespace platform;
using namespace testsupport;
using Mode = SmtpTestServer::Mode;

namespace {

// Hands messages to a separate sendmail-style program and checks what reached it and how its end
// is reported. msmtpFor writes an msmtp set-up that points at a local SMTP server, so success can
// be read from what that server received. Small shell scripts take the place of msmtp where a test
// needs a hang, a record of the arguments or a copy of the standard input. In each case
// runSendmail gets the program with a deadline, an envelope and a message source, and returns a
// status whose code is an exit code or an errno value.
const QString account = QStringLiteral("msmtp-user");
const QString password = QStringLiteral("msmtp-S3cret");

// The message headers below name just the first recipient, so the other two can reach the server
// through the envelope alone.
const MailEnvelope envelope{QStringLiteral("sender@example.jp"),
                            {QStringLiteral("to@example.jp"), QStringLiteral("cc@example.jp"),
                             QStringLiteral("hidden-bcc@example.jp")}};

// Larger than a pipe holds, so a program that stops reading leaves the writer with EPIPE.
// With Date and Message-ID present msmtp adds no header, so what arrives is what was sent.
QByteArray largeMessage() {
    // The body opens with a line holding a single dot, which in SMTP ends the message unless the
    // sender doubles it. If it went out as it stands, the server would get an empty body.
    QByteArray message("From: sender@example.jp\r\nTo: to@example.jp\r\nSubject: big\r\n"
                       "Date: Tue, 22 Dec 2026 10:00:00 +0900\r\n"
                       "Message-ID: <large.1@example.jp>\r\n\r\n.\r\n");
    // Adds lines of 78 bytes until the size reaches 1 MiB, so the result is between 1,048,576
    // bytes and 77 more.
    while (message.size() < 1024 * 1024)
        message += QByteArray(76, 'z') + "\r\n";
    return message;
}

// Writes a shell script that just its owner can run, and returns its path for use as the program.
// The file is closed before anyone starts it, because Linux refuses to execute a file that is
// still open for writing.
QString writeScript(const QString& path, const QByteArray& body) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

class SendmailRunner : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TestCertificates::shared().error.isEmpty()); }
    // Leaves a failed start as a non-fatal failure, since it has to return a value; the tests
    // assert started() themselves. An omitted user or secret is passed on to the server as an
    // empty text.
    std::unique_ptr<SmtpTestServer> start(Mode mode, const QString& user = {},
                                          const QString& secret = {}) {
        SmtpTestServer::Options options;
        options.mode = mode;
        options.user = user;
        options.password = secret;
        auto server = std::make_unique<SmtpTestServer>(TestCertificates::shared(), options);
        EXPECT_TRUE(server->started()) << server->startError().toStdString();
        return server;
    }
    // msmtp pointed at `server`; STARTTLS with a login unless `caFile` is empty.
    QString msmtpFor(const SmtpTestServer& server, const QString& name, const QString& caFile = {},
                     const QString& secret = {}) {
        // Each name gets a directory of its own, so the table below can prepare several msmtp
        // set-ups with different settings before the first of them runs.
        const QString dir = folder.file(name);
        QDir().mkpath(dir);
        MsmtpOptions options;
        options.host = server.host();
        options.port = server.port();
        if (!caFile.isEmpty()) {
            options.startTls = true;
            options.caFile = caFile;
            options.user = account;
            options.password = secret;
        }
        return writeMsmtpSendmail(dir, options);
    }
    // Sets nothing but the port, so the attempt uses neither TLS nor a login and has to fail at
    // the connection. It writes to the top of the test folder, apart from the named directories.
    QString closedPortMsmtp(int port) {
        MsmtpOptions options;
        options.port = port;
        return writeMsmtpSendmail(folder.path(), options);
    }
    TestFolder folder;
};

} // namespace

TEST_F(SendmailRunner, HandsTheMessageToMsmtpWithEveryRecipientOnTheCommandLine) {
    auto server = start(Mode::StartTls, account, password);
    ASSERT_TRUE(server->started());
    const QString program =
        msmtpFor(*server, QStringLiteral("ok"), TestCertificates::shared().caFile, password);
    const QByteArray message = largeMessage();
    const MailStatus sent = runSendmail({program, std::chrono::seconds(20)}, envelope,
                                        MailMessageSource::fromBytes(message));
    ASSERT_TRUE(sent.ok()) << sent.error().code << " " << sent.error().message.toStdString();
    const auto received = server->received();
    ASSERT_EQ(received.size(), 1);
    // Compared inside EXPECT_TRUE, so a difference does not print two messages of a megabyte each.
    EXPECT_TRUE(received[0].content == message);
    EXPECT_EQ(received[0].mailFrom, envelope.sender);
    EXPECT_EQ(received[0].recipients,
              envelope.recipients); // Bcc included, though no header names it
    EXPECT_TRUE(received[0].encrypted);
    EXPECT_EQ(received[0].authenticatedAs, account);
}

// The table covers three ways to fail: a program that ran and reported an exit code, one that
// could not be started, and one that ended well without taking the message.
TEST_F(SendmailRunner, FailuresCarryTheProgramsExitCodeAndWords) {
    auto startTls = start(Mode::StartTls, account, password);
    auto dropping = start(Mode::Drop);
    ASSERT_TRUE(startTls->started() && dropping->started());
    const QString ca = TestCertificates::shared().caFile;
    const int closedPort = unusedLoopbackPort();

    struct Row {
        const char* name;
        QString program;
        MailErrorKind kind;
        // The exit code where the program itself reported failure, such as 1 from /bin/false.
        // Otherwise an errno value: ENOENT when there is no program to start, and EPIPE when
        // /bin/true exits with 0 while most of the message is still unwritten. That last row keeps
        // a clean exit from passing as a delivery.
        int code;
    };
    const Row rows[] = {
        {"wrong password",
         msmtpFor(*startTls, QStringLiteral("auth"), ca, QStringLiteral("bad-S3cret")),
         MailErrorKind::Other, 77},
        {"certificate from a CA msmtp does not trust",
         msmtpFor(*startTls, QStringLiteral("tls"), TestCertificates::shared().otherCaFile,
                  password),
         MailErrorKind::Other, 69},
        {"connection dropped in the middle of the message",
         msmtpFor(*dropping, QStringLiteral("drop")), MailErrorKind::Other, 74},
        {"nothing listening", closedPortMsmtp(closedPort), MailErrorKind::Other, 75},
        {"program missing", folder.file(QStringLiteral("no-such-sendmail")), MailErrorKind::Connect,
         ENOENT},
        {"program that stops reading at once and fails", QStringLiteral("/bin/false"),
         MailErrorKind::Other, 1},
        {"program that reads nothing and claims success", QStringLiteral("/bin/true"),
         MailErrorKind::Other, EPIPE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each run gets a full-size message, because one that fitted into the pipe could be
        // written whole to a program that reads nothing, and the EPIPE row would not fail.
        const MailStatus sent = runSendmail({row.program, std::chrono::seconds(20)}, envelope,
                                            MailMessageSource::fromBytes(largeMessage()));
        ASSERT_FALSE(sent.ok());
        EXPECT_EQ(sent.kind(), row.kind) << sent.error().message.toStdString();
        EXPECT_EQ(sent.error().code, row.code) << sent.error().message.toStdString();
        EXPECT_FALSE(sent.error().message.isEmpty());
        EXPECT_FALSE(sent.error().message.contains(password));
    }
    // The servers are looked at after the loop, so one check covers the rows for each of them. The
    // message cut off by the dropping server must not count as received.
    EXPECT_TRUE(startTls->received().isEmpty());
    EXPECT_TRUE(dropping->received().isEmpty());

    // A refused recipient: msmtp's own code, and the other recipient got nothing either.
    const MailStatus refused = runSendmail(
        {msmtpFor(*startTls, QStringLiteral("refused"), ca, password), std::chrono::seconds(20)},
        MailEnvelope{envelope.sender,
                     {QStringLiteral("to@example.jp"), QStringLiteral("refused@example.jp")}},
        MailMessageSource::fromBytes(largeMessage()));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, 65) << refused.error().message.toStdString();
    EXPECT_TRUE(refused.error().message.contains(QStringLiteral("refused@example.jp")))
        << refused.error().message.toStdString();
    // This server has now refused a password, a connection with the wrong CA and a recipient, and
    // must still hold no message.
    EXPECT_TRUE(startTls->received().isEmpty());
}

TEST_F(SendmailRunner, AProgramThatHangsIsStoppedAtTheDeadline) {
    // The script reads its whole input first, so writing succeeds and the deadline has to cover
    // the wait for the program's exit as well. With exec the sleep takes the place of the shell;
    // otherwise it would be a child that could live on after the shell was killed.
    const QString hanging =
        writeScript(folder.file(QStringLiteral("hang")), "cat >/dev/null\nexec sleep 30\n");
    const auto before = std::chrono::steady_clock::now();
    const MailStatus sent = runSendmail({hanging, std::chrono::milliseconds(700)}, envelope,
                                        MailMessageSource::fromBytes(largeMessage()));
    // Far below the 30 seconds of the sleep, so returning in time means that the program was not
    // waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4));
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.kind(), MailErrorKind::Timeout);
    // There is no exit code of the program's own to report, so the code is an errno value.
    EXPECT_EQ(sent.error().code, ETIMEDOUT);
}

TEST_F(SendmailRunner, ArgumentsReachTheProgramAsWordsWithoutAShell) {
    // A recipient that looks like an option or holds shell syntax stays one recipient word.
    const QString argsFile = folder.file(QStringLiteral("args"));
    // Writes each argument on a line of its own, then reads the message to its end so that the
    // hand-off does not fail with EPIPE. The path replaces %1, while the %s of printf is no place
    // marker for QString::arg and stays as it is.
    const QString recorder = writeScript(
        folder.file(QStringLiteral("record")),
        QStringLiteral("for a in \"$@\"; do printf '%s\\n' \"$a\"; done >'%1'\ncat >/dev/null\n")
            .arg(argsFile)
            .toUtf8());
    const MailEnvelope tricky{QStringLiteral("sender@example.jp"),
                              {QStringLiteral("-t"), QStringLiteral("a@b.jp; rm -rf x"),
                               QStringLiteral("$(id)@example.jp")}};
    const MailStatus sent = runSendmail({recorder, std::chrono::seconds(10)}, tricky,
                                        MailMessageSource::fromBytes("Subject: x\r\n\r\nx\r\n"));
    ASSERT_TRUE(sent.ok()) << sent.error().message.toStdString();
    QFile file(argsFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The double dash ends the options, so the -t behind it is a recipient; as an option it would
    // make sendmail take recipients from the headers. The semicolon and the $(id) arrive
    // unchanged, which shows that no shell read them. The -i keeps a line with a single dot from
    // ending the input.
    EXPECT_EQ(
        QString::fromUtf8(file.readAll()),
        QStringLiteral("-i\n-f\nsender@example.jp\n--\n-t\na@b.jp; rm -rf x\n$(id)@example.jp\n"));
}

TEST_F(SendmailRunner, ProducedMessageReachesTheProgramWholeAndItsFailureStopsTheProgram) {
    const QString copy = folder.file(QStringLiteral("stdin.eml"));
    const QString program = writeScript(folder.file(QStringLiteral("keep")),
                                        QStringLiteral("cat >'%1'\n").arg(copy).toUtf8());
    QByteArray message = largeMessage();
    // Two and a half times the capacity of the reader's pipe, so the producer cannot finish unless
    // the program's side keeps reading while it writes.
    while (message.size() < 5 * SmtpMessageReader::PipeCapacity / 2)
        message += QByteArray(76, 'p') + "\r\n";
    const MailStatus sent =
        runSendmail({program, std::chrono::seconds(20)}, envelope,
                    MailMessageSource::fromProducer([&message](QIODevice& sink) -> Status {
                        // Writes pieces of 100,000 bytes; mid() cuts the last one to what is left.
                        for (qsizetype at = 0; at < message.size(); at += 100'000)
                            if (sink.write(message.mid(at, 100'000)) < 0)
                                return Error{1, sink.errorString()};
                        return success();
                    }));
    ASSERT_TRUE(sent.ok()) << sent.error().message.toStdString();
    QFile received(copy);
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_TRUE(received.readAll() == message);

    // A message that cannot be finished never reaches the program's end of input: the
    // program is stopped, so it cannot send half a message.
    const QString marker = folder.file(QStringLiteral("sent-anyway"));
    // The touch runs after cat has met the end of input and succeeded. A program stopped before
    // that leaves no marker, so the marker stands for a message that would have been sent.
    const QString sender =
        writeScript(folder.file(QStringLiteral("send-at-end")),
                    QStringLiteral("cat >/dev/null && touch '%1'\n").arg(marker).toUtf8());
    const MailStatus failed = runSendmail(
        {sender, std::chrono::seconds(20)}, envelope,
        MailMessageSource::fromProducer([&message](QIODevice& sink) -> Status {
            // A megabyte goes out before the failure, so the program is already running and
            // reading when the producer gives up.
            if (sink.write(message.left(1024 * 1024)) < 0)
                return Error{1, sink.errorString()};
            return Error{2, QStringLiteral("添付ファイル「消えた.txt」を読み込めません。")};
        }));
    ASSERT_FALSE(failed.ok());
    // The producer's own code, 2, is not passed on: the status carries EIO, while the text comes
    // through word for word for the user to read.
    EXPECT_EQ(failed.error().code, EIO);
    EXPECT_EQ(failed.error().message,
              QStringLiteral("添付ファイル「消えた.txt」を読み込めません。"));
    EXPECT_FALSE(QFile::exists(marker));
}
