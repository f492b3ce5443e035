// The 送信 button of the real report window: which transport MailSoft selects, what the window
// shows while the transport runs off its thread, and what it does once the transport returns.
#include "reportmail/send/SendDispatch.h"

#include "../window/ReportWindowFixture.h"
#include "mailservers/MailServers.h"
#include "reportmail/send/KeptSignIns.h"
#include "support/MimeTestReader.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QProgressBar>
#include <QTimer>

using namespace reportmailtest;
using reportmail::Transport;

namespace {

class SendButton : public ReportWindowTest {
protected:
    void SetUp() override {
        ReportWindowTest::SetUp();
        writeBytes(QDir(folder("REP")).filePath(QStringLiteral("月次.rep")), "report");
    }
    QString script(const char* name, const QString& body) {
        const QString path = root_.file(QString::fromUtf8(name));
        writeBytes(path, ("#!/bin/sh\n" + body).toUtf8());
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    void listReportFile() {
        prompter_.chooseNext(QDir(folder("REP")).filePath(QStringLiteral("月次.rep")));
        clickBox("帳票");
        ASSERT_EQ(prompter_.takeFileRequests().size(), 1u);
        ASSERT_EQ(listed().size(), 1);
        ASSERT_TRUE(box("帳票")->isChecked());
    }
    // A sendmail program that reads the message and then never ends; it writes its pid first.
    QString hangingSendmail() {
        return script(
            "hang",
            QStringLiteral("echo $$ >'%1'\ncat >/dev/null\nexec sleep 60\n").arg(pidFile()));
    }
    // The hanging program's pid once it runs, 0 when it did not start.
    pid_t hangingProgram() const {
        const bool started =
            QTest::qWaitFor([&] { return readBytes(pidFile()).endsWith('\n'); }, 10000);
        return started ? readBytes(pidFile()).trimmed().toInt() : 0;
    }
    QString pidFile() const { return root_.file(QStringLiteral("pid")); }
    QPushButton* sendButton() const { return control<QPushButton>("送信"); }
    void clickSend() { QTest::mouseClick(sendButton(), Qt::LeftButton); }
    void waitForSend() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->isSending(); }, 60000));
    }
    void expectSentState() {
        EXPECT_TRUE(sendButton()->isEnabled());
        EXPECT_TRUE(listed().isEmpty());
        EXPECT_EQ(count(), QString());
        for (const char* name : {"画面", "マスタデータ", "履歴", "帳票", "一時", "保存", "その他"})
            EXPECT_FALSE(box(name)->isChecked()) << name;
    }
    QString logPath() const {
        return QDir(folder("TMP")).filePath(QStringLiteral("トラブル対応Mail送信.Log"));
    }
    QStringList unsentMessages() const {
        return QDir(folder("TMP")).entryList({QStringLiteral("*.eml")}, QDir::Files);
    }
    // A send the user stopped: an OK-only box of the sending kind that says so and where the
    // message was kept, with no word of error, and the send's start line logged with 中止.
    void expectStopped(const platform::Message& told) {
        EXPECT_EQ(told.text, QStringLiteral("送信を中止しました。"));
        EXPECT_EQ(told.title, QStringLiteral("Kwib"));
        EXPECT_EQ(told.icon, platform::MessageIcon::None);
        ASSERT_EQ(unsentMessages().size(), 1);
        const QString kept =
            QDir::toNativeSeparators(QDir(folder("TMP")).filePath(unsentMessages()[0]));
        EXPECT_EQ(told.informativeText,
                  QStringLiteral("未送信のメールを次のファイルに保存しました。"));
        EXPECT_EQ(told.path, kept);
        const auto log = platform::decodeShiftJis(readBytes(logPath()));
        ASSERT_TRUE(log);
        QStringList texts; // each line after its timestamp
        for (const QString& line : log.value().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            texts << line.mid(20);
        ASSERT_FALSE(texts.isEmpty());
        ASSERT_TRUE(texts[0].endsWith(QStringLiteral(" 開始"))) << texts[0].toStdString();
        const QString stopped = texts[0].chopped(2) + QStringLiteral("中止");
        EXPECT_TRUE(texts.contains(stopped)) << log.value().toStdString();
        EXPECT_TRUE(log.value().contains(QStringLiteral("未送信のメールを保存しました: ") + kept));
        for (const QString& text : {told.text, told.informativeText, log.value()})
            EXPECT_FALSE(text.contains(QStringLiteral("エラー"))) << text.toStdString();
    }
};

TEST(SendDispatch, MailSoftSelectsExactlyAsWritten) {
    const std::pair<const char*, Transport> rows[] = {
        {"MsOfficeOutLook", Transport::MailClient},
        {"MsOutLookExpress", Transport::MailClient},
        {"MsLiveMail", Transport::MailClient},
        {"mslivemail", Transport::None},
        {"MsLiveMail ", Transport::None},
        {" MsLiveMail", Transport::None},
        {"MsLiveMail2", Transport::None},
        {"WebMail", Transport::WebMail},
        {"WebMail SMTPServer=smtp.example.jp:587", Transport::WebMail},
        {"WebMailer", Transport::WebMail}, // the first seven characters decide
        {"webmail x", Transport::None},
        {"WebMai", Transport::None},
        {"", Transport::None},
    };
    for (const auto& [mailSoft, transport] : rows)
        EXPECT_EQ(reportmail::transportFor(QString::fromUtf8(mailSoft)), transport) << mailSoft;
}

TEST_F(SendButton, AMailSoftThatNamesNoTransportSendsNothingButStillEmptiesTheList) {
    const QString called = root_.file(QStringLiteral("called"));
    send_.sendmailProgram =
        script("sendmail", QStringLiteral("touch '%1'\ncat >/dev/null\n").arg(called));
    // The settings file trims its values, so a blank reaches MailSoft only before a word.
    for (const char* mailSoft : {"mslivemail", "MsLiveMail x", "Webmail x"}) {
        SCOPED_TRACE(mailSoft);
        writeSettings({QStringLiteral("[MailSoft]"), QString::fromUtf8(mailSoft)});
        openWindow();
        listReportFile();
        clickSend();
        EXPECT_FALSE(window_->isSending());
        expectSentState();
        expectNoMessages();
        window_.reset();
    }
    EXPECT_FALSE(QFile::exists(called));
    EXPECT_FALSE(QFile::exists(logPath()));
}

TEST_F(SendButton, SendsThroughTheSendmailProgramAndEmptiesTheList) {
    testsupport::SmtpTestServer server(testsupport::TestCertificates::shared(), {});
    ASSERT_TRUE(server.started()) << server.startError().toStdString();
    testsupport::MsmtpOptions options;
    options.port = server.port();
    send_.sendmailProgram = testsupport::writeMsmtpSendmail(root_.path(), options);
    send_.senderAddress = QStringLiteral("desk@example.jp");
    writeSettings({QStringLiteral("[MailSoft]"), QStringLiteral("MsOfficeOutLook"),
                   QStringLiteral("[RecipAddress]"), QStringLiteral("support@example.jp")});
    openWindow();
    listReportFile();
    control<QComboBox>("CC")->setEditText(QStringLiteral("cc@example.jp"));
    control<QLineEdit>("件名")->setText(QStringLiteral("件名です"));
    control<QPlainTextEdit>("本文")->setPlainText(QStringLiteral("一行目\n二行目"));

    clickSend();
    waitForSend();
    const auto messages = prompter_.takeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("メールを送信しました。"));
    EXPECT_EQ(messages[0].title, QStringLiteral("Kwib"));
    EXPECT_EQ(messages[0].icon, platform::MessageIcon::None);
    expectSentState();
    // Recipients, subject and body keep their texts.
    EXPECT_EQ(control<QComboBox>("CC")->currentText(), QStringLiteral("cc@example.jp"));
    EXPECT_EQ(control<QLineEdit>("件名")->text(), QStringLiteral("件名です"));

    const auto received = server.received();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].recipients,
              QStringList({QStringLiteral("support@example.jp"), QStringLiteral("cc@example.jp")}));
    const QJsonObject parsed = mimetest::readWithPython(received[0].content);
    const QJsonArray parts = parsed[QStringLiteral("parts")].toArray();
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts[0][QStringLiteral("filename")].toString(), QStringLiteral("月次.rep"));
    // The body as the window holds it, its line break as CR LF, with one blank for the file.
    EXPECT_EQ(parsed[QStringLiteral("body")].toString(), QStringLiteral("一行目\r\n二行目 "));
}

TEST_F(SendButton, TheWindowKeepsWorkingWhileASlowSendRuns) {
    // A sendmail program that takes its time, then fails: the failure is shown after the wait.
    send_.sendmailProgram = script(
        "slow", QStringLiteral("cat >/dev/null\nsleep 2\necho 'relay said no' >&2\nexit 69\n"));
    writeSettings({QStringLiteral("[MailSoft]"), QStringLiteral("MsOutLookExpress")});
    openWindow();
    listReportFile();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(50);

    clickSend();
    EXPECT_TRUE(window_->isSending());
    EXPECT_FALSE(sendButton()->isEnabled());
    auto* progress = window_->findChild<QProgressBar*>(QStringLiteral("packProgress"));
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->maximum(), 0); // busy: no end to show
    EXPECT_EQ(progress->accessibleName(), QStringLiteral("送信中"));
    EXPECT_EQ(window_->cursor().shape(), Qt::BusyCursor);
    // A second click on the disabled button starts nothing.
    clickSend();
    QTest::qWait(800);
    EXPECT_TRUE(window_->isSending());
    EXPECT_GE(ticks, 5); // the event loop ran during the send
    expectNoMessages();
    EXPECT_EQ(listed().size(), 1); // emptied only once the transport has returned

    waitForSend();
    const auto messages = prompter_.takeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("メール送信エラー No:9 ")))
        << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("relay said no")));
    ASSERT_EQ(unsentMessages().size(), 1);
    // The saved message's path stands on a line of its own.
    EXPECT_EQ(messages[0].informativeText,
              QStringLiteral("未送信のメールを次のファイルに保存しました。"));
    EXPECT_EQ(messages[0].path,
              QDir::toNativeSeparators(QDir(folder("TMP")).filePath(unsentMessages()[0])));
    expectSentState();
    EXPECT_FALSE(progress->isVisible());
    EXPECT_NE(window_->cursor().shape(), Qt::BusyCursor);
}

TEST_F(SendButton, ClosingTheWindowCancelsTheSendAndKeepsTheMessage) {
    send_.sendmailProgram = hangingSendmail();
    writeSettings({QStringLiteral("[MailSoft]"), QStringLiteral("MsLiveMail")});
    openWindow();
    clickSend();
    const pid_t pid = hangingProgram();
    ASSERT_GT(pid, 0);

    QElapsedTimer closing;
    closing.start();
    window_->close();
    EXPECT_LT(closing.elapsed(), 5000);
    EXPECT_NE(kill(pid, 0), 0); // the program was stopped and reaped
    QCoreApplication::processEvents();
    expectNoMessages(); // nothing is shown for a window that has closed
    EXPECT_EQ(unsentMessages().size(), 1);
}

TEST_F(SendButton, CancelStopsTheSendAndKeepsTheMessageAsUnsent) {
    send_.sendmailProgram = hangingSendmail();
    writeSettings({QStringLiteral("[MailSoft]"), QStringLiteral("MsLiveMail")});
    openWindow();
    listReportFile();
    auto* cancel = control<QPushButton>("送信中止");
    auto* state = control<QLabel>("送信状況");
    ASSERT_TRUE(cancel && state);
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_FALSE(state->isVisible());

    clickSend();
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_TRUE(state->isVisible());
    EXPECT_EQ(state->text(), QStringLiteral("送信中…"));
    const pid_t pid = hangingProgram();
    ASSERT_GT(pid, 0);

    QElapsedTimer cancelling;
    cancelling.start();
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->isSending(); }, 10000));
    EXPECT_LT(cancelling.elapsed(), 5000);
    EXPECT_NE(kill(pid, 0), 0); // the program was stopped and reaped

    // Told as stopped, not failed, with the message kept in TMP as an unsent one.
    const auto messages = prompter_.takeMessages();
    ASSERT_EQ(messages.size(), 1u);
    expectStopped(messages[0]);
    expectSentState();
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_FALSE(state->isVisible());
}

TEST_F(SendButton, AWebMailLineGoesToTheSmtpRoute) {
    writeSettings({QStringLiteral("[MailSoft]"), QStringLiteral("WebMail")});
    openWindow();
    listReportFile();
    clickSend();
    waitForSend();
    const auto messages = prompter_.takeMessages();
    ASSERT_FALSE(messages.empty());
    for (const auto& message : messages) {
        EXPECT_NE(message.text, QStringLiteral("メールを送信しました。"));
        EXPECT_EQ(message.title, QStringLiteral("Kwib"));
    }
    const auto log = platform::decodeShiftJis(readBytes(logPath()));
    ASSERT_TRUE(log);
    EXPECT_TRUE(
        log.value().contains(QStringLiteral("メール送信 トラブル対応Mail送信(WebMail) 開始")))
        << log.value().toStdString();
    expectSentState();
}

TEST_F(SendButton, ANoticeTheRouteAsksForIsShownBeforeItsOutcome) {
    // A Hotmail sender: the route shows "hotmail" on the window's thread and waits for it, then
    // finds nothing listening on the server's port.
    writeSettings({QStringLiteral("[MailSoft]"),
                   QStringLiteral("WebMail SMTPServer=127.0.0.1:%1 MailFrom=kwib@hotmail.co.jp "
                                  "kwib@hotmail.co.jp:S3cret-pw")
                       .arg(testsupport::unusedLoopbackPort())});
    openWindow();
    clickSend();
    waitForSend();
    const auto messages = prompter_.takeMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, QStringLiteral("hotmail"));
    EXPECT_EQ(messages[0].title, QStringLiteral("Kwib"));
    EXPECT_EQ(messages[0].icon, platform::MessageIcon::None);
    // Nothing listens there: a sentence for the user first, then the send's own text.
    EXPECT_TRUE(messages[1].text.startsWith(QStringLiteral("メールサーバーに接続できませんでした")))
        << messages[1].text.toStdString();
    EXPECT_TRUE(messages[1].text.contains(QStringLiteral("\nメール送信エラー")))
        << messages[1].text.toStdString();
    EXPECT_FALSE(messages[1].text.contains(QStringLiteral("S3cret-pw")));
    expectSentState();
}

// The desktop's opener as the sign-in uses it: records the address, starts no browser.
class RecordingUrlOpener final : public platform::UrlOpener {
public:
    void openUrl(const QString& url) override { opened << url; }
    QStringList opened;
};

TEST_F(SendButton, ASignInWaitsWithACancelButtonAndACancelledOneKeepsTheReport) {
    send_.microsoftOAuth.clientId = QStringLiteral("kwib-app");
    send_.microsoftOAuth.authorizationEndpoint =
        QStringLiteral("https://login.example.jp/authorize");
    writeSettings({QStringLiteral("[MailSoft]"),
                   QStringLiteral("WebMail SMTPServer=127.0.0.1:%1 MailFrom=kwib@outlook.jp "
                                  "kwib@outlook.jp OAUTH2")
                       .arg(testsupport::unusedLoopbackPort())});
    auto opener = std::make_shared<RecordingUrlOpener>();
    browser_ = opener;
    signIns_ = std::make_shared<reportmail::KeptSignIns>(nullptr);
    openWindow();
    listReportFile();
    prompter_.cancelNextPending();
    clickSend();
    waitForSend();

    const auto messages = prompter_.takeMessages();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].text, QStringLiteral("livemail"));
    EXPECT_TRUE(messages[1].text.contains(QStringLiteral("OK を押すとブラウザーが開きます")))
        << messages[1].text.toStdString();
    EXPECT_TRUE(messages[2].text.startsWith(QStringLiteral(
        "ブラウザーで Microsoft アカウント kwib@outlook.jp にサインインしてください。")))
        << messages[2].text.toStdString();
    // Cancelling the sign-in stops the send as the user meant.
    expectStopped(messages[3]);
    for (const auto& message : messages)
        EXPECT_EQ(message.title, QStringLiteral("Kwib"));
    EXPECT_EQ(prompter_.pendingShown(), 0);
    ASSERT_EQ(opener->opened.size(), 1);
    EXPECT_TRUE(
        opener->opened[0].startsWith(QStringLiteral("https://login.example.jp/authorize?")));
    expectSentState();
}

} // namespace
