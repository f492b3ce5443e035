// WebMail lines that sign in with OAuth 2.0 (extra word OAUTH2), end to end on 127.0.0.1: the
// test authorization server, a stand-in browser, aiosmtpd taking XOAUTH2 with only the token
// that is current, and the real keyring (a private gnome-keyring; the WithoutKeyring cases run
// with no session bus at all, see CMakeLists.txt).
#include "mailservers/MailServers.h"
#include "mailservers/OAuthTestServer.h"
#include "platform/text/TextCodec.h"
#include "reportmail/send/KeptSignIns.h"
#include "reportmail/send/SendViaWebMail.h"
#include "support/FileBytes.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace reportmail;
using namespace testsupport;

namespace {

// This one address is the sender, the account, the user the SMTP server accepts and the login hint
// expected at the authorization server, so a change here has to suit all of them.
const QString account = QStringLiteral("desk-user@outlook.jp");
const QString sentText = QStringLiteral("メールを送信しました。");
// The scope offline_access is what makes Microsoft's service issue a refresh token. The tests that
// send again without a new sign-in rest on having one.
const QString microsoftScope =
    QStringLiteral("https://outlook.office.com/SMTP.Send offline_access");

std::string text(const QString& value) {
    return value.toStdString();
}

// The window's side of a sign-in: records what it was asked to show, hands the address to the
// stand-in browser (or to none, for a browser that never comes back) and cancels on request.
class RecordingSignInPrompt final : public SignInPrompt {
public:
    std::function<void(const QString&)> browser; // empty: the browser never comes back
    std::chrono::milliseconds cancelAfter{-1};   // negative: never

    // The start time and the waiting flag are set before the browser is called, so a cancel delay
    // counts from the moment the wait opens. The texts are kept because the tests count sign-ins
    // by them and search them for tokens.
    void begin(const QString& noticeText, const QString& waitText, const QString& url) override {
        notices.push_back(noticeText);
        waits.push_back(waitText);
        waiting = true;
        began = std::chrono::steady_clock::now();
        if (browser)
            browser(url);
    }
    // Gives its answer from the time passed since begin(): with a delay of 300 ms it turns true
    // 300 ms after the wait opened and stays true. A negative delay ends the test before the clock
    // is read.
    bool cancelled() const override {
        return cancelAfter.count() >= 0 && std::chrono::steady_clock::now() - began >= cancelAfter;
    }
    // Clearing the flag is how send() can tell that the code under test closed the wait on every
    // way out, be it success, cancel or time limit.
    void end() override { waiting = false; }

    std::vector<QString> notices;
    std::vector<QString> waits;
    bool waiting = false;
    std::chrono::steady_clock::time_point began;
};

// Sets up one desk program with its two servers on this machine. The authorization server writes
// its current access tokens to a file and the SMTP server accepts what is listed there, so ending
// a token on one side takes effect on the other. A KeptSignIns object stands for one run of the
// program: each test makes it itself, and replacing it acts as a restart.
class WebMailOAuth : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TestCertificates::shared().error.isEmpty());
        ASSERT_TRUE(oauth->started()) << text(oauth->startError());
        // The log and the unsent messages go to TMP beside the EXE folder, so both folders have to
        // exist before the first send.
        for (const char* name : {"EXE", "TMP"})
            ASSERT_TRUE(QDir(root.path()).mkpath(QString::fromLatin1(name)));
        SmtpTestServer::Options options;
        options.mode = SmtpTestServer::Mode::StartTls;
        options.user = account;
        options.tokensFile = oauth->accessTokensFile();
        smtp = std::make_unique<SmtpTestServer>(TestCertificates::shared(), options);
        ASSERT_TRUE(smtp->started()) << text(smtp->startError());

        // Both servers use certificates of the test's own authority, which the sending side
        // accepts through this file.
        environment.caFile = TestCertificates::shared().caFile;
        environment.connectTimeout = std::chrono::seconds(5);
        environment.deadline = std::chrono::seconds(15);
        environment.microsoftOAuth.clientId = QStringLiteral("kwib-test-client");
        environment.microsoftOAuth.authorizationEndpoint = oauth->authorizationEndpoint();
        environment.microsoftOAuth.tokenEndpoint = oauth->tokenEndpoint();
        environment.signInTimeLimit = std::chrono::seconds(20);
        prompt.browser = browser.opener();

        report.RecipDisplayName = QStringLiteral("サポート担当様");
        report.宛先 = QStringLiteral("support@example.jp");
        report.件名 = QStringLiteral("【障害報告】締め処理");
        report.本文 = QStringLiteral("印刷が止まりました。");
        report.caption = QStringLiteral("トラブル対応Mail送信(PC01)");
        report.StartDirectory = root.file(QStringLiteral("EXE"));
        // The credential word is the bare account, with no colon: a line with OAUTH2 needs no
        // password. The second arg() call fills both places marked %2, the sender and the account.
        report.MailSoft = QStringLiteral("WebMail SMTPServer=127.0.0.1:%1 MailFrom=%2 %2 OAUTH2")
                              .arg(smtp->port())
                              .arg(account);
    }

    // Static because it initialises a member, before SetUp() runs. The lifetime is in seconds, as
    // OAuth gives it; the default of one hour outlasts a test, so a token ends early only when a
    // test asks for it.
    static std::unique_ptr<OAuthTestServer> authorizationServer(int expiresIn = 3600) {
        OAuthTestServer::Options options;
        options.scope = microsoftScope;
        options.expiresIn = expiresIn;
        return std::make_unique<OAuthTestServer>(TestCertificates::shared(), options);
    }

    // One press of 送信: what the user was told.
    std::vector<SendNotice> send(KeptSignIns& signIns) {
        // The log and the session are new for each send, while the sign-ins come from the caller
        // and last longer. Whatever a later send knows without asking the user must have come from
        // them or from the keyring.
        SendLog log(report.StartDirectory);
        SendSession session(log, report.StartDirectory, environment, [](const QString&) {});
        session.useSignIns(&signIns, &prompt);
        SendViaWebMail(report, session);
        EXPECT_FALSE(prompt.waiting) << "the sign-in wait was left open";
        auto told = session.takeNotices();
        // Collects the notices of every send in the test, so the search for tokens at the end
        // covers the earlier ones too.
        for (const SendNotice& notice : told)
            everythingTold +=
                notice.text + QLatin1Char('\n') + notice.informativeText + QLatin1Char('\n');
        return told;
    }

    // The counters run from the start of the authorization server and are not reset between sends,
    // so the expected numbers are totals. A name the server does not report reads as 0.
    int stat(const char* name) const {
        return oauth->stats().value(QString::fromLatin1(name)).toInt();
    }

    QString logText() const {
        const auto decoded = platform::decodeShiftJis(
            reportmailtest::readBytes(root.file(QStringLiteral("TMP/トラブル対応Mail送信.Log"))));
        return decoded ? decoded.value() : QString();
    }

    QStringList unsentFiles() const {
        // The names come back sorted, so last() is the file whose name sorts highest.
        return QDir(root.file(QStringLiteral("TMP")))
            .entryList({QStringLiteral("*.eml")}, QDir::Files);
    }

    // Every token the authorization server ever issued, and the client's registration.
    void expectNoSecretAnywhere() const {
        QFile state(QFileInfo(oauth->accessTokensFile()).path() + QStringLiteral("/state.json"));
        ASSERT_TRUE(state.open(QIODevice::ReadOnly));
        const QJsonObject json = QJsonDocument::fromJson(state.readAll()).object();
        QStringList secrets;
        for (const auto& key : {QStringLiteral("refresh_tokens"), QStringLiteral("access_tokens")})
            for (const auto& token : json.value(key).toArray())
                secrets << token.toString();
        // Adds the access tokens noted along the way to those in the server's own state, so tokens
        // that have since been replaced are searched for as well.
        secrets << issuedAccessTokens;
        QString everything = logText() + everythingTold;
        for (const QString& shown : prompt.notices)
            everything += shown;
        for (const QString& shown : prompt.waits)
            everything += shown;
        for (const QString& secret : secrets) {
            // Every text contains the empty string, so an empty entry would be reported as a leak.
            // It stops the check here with a clearer failure.
            ASSERT_FALSE(secret.isEmpty());
            EXPECT_FALSE(everything.contains(secret)) << text(secret);
        }
        for (const QString& eml : unsentFiles()) {
            const QByteArray saved =
                reportmailtest::readBytes(root.file(QStringLiteral("TMP/") + eml));
            for (const QString& secret : secrets)
                EXPECT_FALSE(saved.contains(secret.toUtf8()));
        }
    }

    // Copies the tokens that are current now. It belongs after a send that obtained a new token
    // and before the next step that ends or replaces it.
    void rememberCurrentAccessToken() {
        QFile file(oauth->accessTokensFile());
        if (file.open(QIODevice::ReadOnly))
            issuedAccessTokens
                << QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    TestFolder root;
    // Declared before the SMTP server, whose options need this server's token file. Members are
    // destroyed in reverse order, so the SMTP server goes first and the folder last.
    std::unique_ptr<OAuthTestServer> oauth = authorizationServer();
    std::unique_ptr<SmtpTestServer> smtp;
    TestBrowser browser{TestCertificates::shared().caFile};
    RecordingSignInPrompt prompt;
    SendEnvironment environment;
    ReportToSend report;
    QString everythingTold;
    QStringList issuedAccessTokens;
};

void expectSent(const std::vector<SendNotice>& told) {
    // Exactly one notice is wanted, so a warning shown next to the success text fails too. A
    // failed assertion leaves this helper but not the test that called it.
    ASSERT_EQ(told.size(), 1u) << (told.empty() ? std::string() : text(told[0].text));
    EXPECT_EQ(told[0].text, sentText);
}

} // namespace

// Five sends go down the ways a token can be had, from cheapest to dearest: from memory, by
// refresh token, by a new sign-in. The counters after each one show which way was taken.
TEST_F(WebMailOAuth, SignsInOnceThenSendsWithTheKeptSignInUntilTheServiceRevokesIt) {
    auto signIns =
        std::make_unique<KeptSignIns>(std::make_shared<platform::SecretServiceKeyring>());

    // First send: the browser sign-in, then the report.
    expectSent(send(*signIns));
    rememberCurrentAccessToken();
    ASSERT_EQ(prompt.notices.size(), 1u);
    EXPECT_TRUE(prompt.notices[0].contains(QStringLiteral("Microsoft アカウント ") + account));
    // The limit of 20 seconds is shown as one minute, because the text counts in whole minutes.
    EXPECT_TRUE(prompt.waits[0].contains(QStringLiteral("（1 分まで待ちます）")))
        << text(prompt.waits[0]);
    EXPECT_EQ(browser.result().value(QStringLiteral("status")).toInt(), 200);
    EXPECT_EQ(oauth->stats().value(QStringLiteral("login_hint")).toString(), account);
    ASSERT_EQ(smtp->received().size(), 1);
    EXPECT_EQ(smtp->received()[0].authenticatedAs, account);
    EXPECT_TRUE(smtp->received()[0].encrypted);

    // Second send in the same run: the token kept in memory, no sign-in, no refresh.
    expectSent(send(*signIns));
    EXPECT_EQ(prompt.notices.size(), 1u);
    EXPECT_EQ(stat("code_grants"), 1);
    EXPECT_EQ(stat("refreshes"), 0);

    // The program started again: the refresh token from the keyring, no sign-in.
    signIns = std::make_unique<KeptSignIns>(std::make_shared<platform::SecretServiceKeyring>());
    expectSent(send(*signIns));
    rememberCurrentAccessToken();
    EXPECT_EQ(prompt.notices.size(), 1u);
    // The new object has no access token in memory, so the total goes from 0 to 1, while the
    // number of prompts stays at 1.
    EXPECT_EQ(stat("refreshes"), 1);

    // The service ended the access token early: the server refuses it once, a refresh follows.
    oauth->expireAccessTokens();
    expectSent(send(*signIns));
    rememberCurrentAccessToken();
    EXPECT_EQ(stat("refreshes"), 2);
    EXPECT_EQ(prompt.notices.size(), 1u);

    // The user changed the password: the refresh token is refused, so sign in again, then send.
    oauth->revokeEverything();
    // A new object again, so no access token is at hand and the revoked refresh token is what gets
    // tried first. That leads to the sign-in without a refused attempt at the SMTP server.
    signIns = std::make_unique<KeptSignIns>(std::make_shared<platform::SecretServiceKeyring>());
    TestBrowser second(TestCertificates::shared().caFile);
    prompt.browser = second.opener();
    expectSent(send(*signIns));
    rememberCurrentAccessToken();
    EXPECT_EQ(prompt.notices.size(), 2u);
    EXPECT_EQ(stat("code_grants"), 2);
    EXPECT_TRUE(logText().contains(
        QStringLiteral("サインインが無効になったため、もう一度サインインします")));

    EXPECT_EQ(smtp->received().size(), 5);
    // Five reports arrive but six sign-ins are tried: the fourth send is refused once with the
    // ended token and succeeds with the refreshed one. This gives the sequence + + + - + +.
    QStringList mechanisms;
    for (const AuthAttempt& attempt : smtp->authAttempts())
        mechanisms << attempt.mechanism +
                          (attempt.success ? QStringLiteral("+") : QStringLiteral("-"));
    // Only the early-ended token was ever refused.
    EXPECT_EQ(mechanisms.join(QLatin1Char(' ')),
              QStringLiteral("XOAUTH2+ XOAUTH2+ XOAUTH2+ XOAUTH2- XOAUTH2+ XOAUTH2+"));
    // The end line shows the line as written: no password was ever in it.
    EXPECT_TRUE(
        logText().contains(QStringLiteral(" 終了  SMTPServer=127.0.0.1:%1 MailFrom=%2 %2 OAUTH2")
                               .arg(smtp->port())
                               .arg(account)));
    // Comes last because it searches the log, the notices and the prompts of all five sends.
    expectNoSecretAnywhere();
}

TEST_F(WebMailOAuth, AccessTokenPastItsLifetimeIsRefreshedBeforeTheServerSeesIt) {
    // A lifetime shorter than the minute kept in hand: every token counts as expired at once.
    oauth = authorizationServer(30);
    ASSERT_TRUE(oauth->started());
    // The token file, the port and both endpoints belonged to the servers from SetUp(). After the
    // authorization server is replaced, the SMTP server, the environment and the line have to be
    // made again to match it.
    SmtpTestServer::Options options;
    options.mode = SmtpTestServer::Mode::StartTls;
    options.user = account;
    options.tokensFile = oauth->accessTokensFile();
    smtp = std::make_unique<SmtpTestServer>(TestCertificates::shared(), options);
    ASSERT_TRUE(smtp->started());
    environment.microsoftOAuth.authorizationEndpoint = oauth->authorizationEndpoint();
    environment.microsoftOAuth.tokenEndpoint = oauth->tokenEndpoint();
    // This line ends the account with a colon and an empty password, the other form that an OAUTH2
    // line may have.
    report.MailSoft = QStringLiteral("WebMail SMTPServer=127.0.0.1:%1 MailFrom=%2 %2: OAUTH2")
                          .arg(smtp->port())
                          .arg(account);

    KeptSignIns signIns(std::make_shared<platform::SecretServiceKeyring>());
    expectSent(send(signIns));
    expectSent(send(signIns));
    EXPECT_EQ(prompt.notices.size(), 1u);
    // The first send uses the token just obtained from the sign-in, although it has 30 seconds at
    // most. The second finds it inside the minute kept in hand and refreshes it, hence one refresh
    // for two sends.
    EXPECT_EQ(stat("refreshes"), 1);
    for (const AuthAttempt& attempt : smtp->authAttempts())
        EXPECT_TRUE(attempt.success);
    EXPECT_EQ(smtp->received().size(), 2);
}

TEST_F(WebMailOAuth, CancelledOrTimedOutSignInLeavesTheReportUnsentAndSaved) {
    struct Row {
        const char* name;
        std::chrono::milliseconds cancelAfter;
        std::chrono::milliseconds timeLimit;
        QString told;
    };
    // The cancelled row has to run first. Both rows use the same log file, and the time-out writes
    // a text with エラー, which the check for the cancelled row does not allow.
    const Row rows[] = {
        // The user's cancel stops the send; it is no failure.
        {"cancelled", std::chrono::milliseconds(300), std::chrono::seconds(30),
         QStringLiteral("送信を中止しました。")},
        {"timed out", std::chrono::milliseconds(-1), std::chrono::milliseconds(500),
         QStringLiteral("メール送信エラー")},
    };
    KeptSignIns signIns(std::make_shared<platform::SecretServiceKeyring>());
    prompt.browser = nullptr; // the browser never comes back
    int saved = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        prompt.cancelAfter = row.cancelAfter;
        environment.signInTimeLimit = row.timeLimit;
        const auto began = std::chrono::steady_clock::now();
        const auto told = send(signIns);
        // Shows that the wait ends by its own cause: the cancelled row would otherwise last until
        // its limit of 30 seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].text.startsWith(row.told)) << text(told[0].text);
        if (row.cancelAfter.count() < 0) {
            // The limit of 500 ms is shown as one second, not as zero.
            EXPECT_TRUE(
                told[0].text.contains(QStringLiteral("サインインの待ち時間（1 秒）が過ぎました。")))
                << text(told[0].text);
            EXPECT_TRUE(logText().contains(told[0].text));
        } else {
            EXPECT_FALSE(logText().contains(QStringLiteral("エラー"))) << text(logText());
            EXPECT_TRUE(logText().contains(QStringLiteral(" 中止"))) << text(logText());
        }
        // Both endings save the report, so the count goes to 1 after the first row and to 2 after
        // the second. The path told has to be the file that sorts last, which means the second
        // save sorts after the first.
        EXPECT_EQ(unsentFiles().size(), ++saved);
        EXPECT_TRUE(told[0].path.endsWith(unsentFiles().last()));
    }
    EXPECT_TRUE(smtp->received().isEmpty());
    EXPECT_EQ(stat("code_grants"), 0);
}

TEST_F(WebMailOAuth, LineWithoutARegisteredApplicationSaysWhatToSet) {
    // With no client ID the send stops before anything is shown: the user gets the name of the
    // setting, no prompt opens and no mail reaches the server.
    environment.microsoftOAuth.clientId.clear();
    KeptSignIns signIns(std::make_shared<platform::SecretServiceKeyring>());
    const auto told = send(signIns);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].text.contains(QStringLiteral("KWIB_OAUTH_MICROSOFT_CLIENT_ID")))
        << text(told[0].text);
    EXPECT_TRUE(prompt.notices.empty());
    EXPECT_TRUE(smtp->received().isEmpty());
}

TEST_F(WebMailOAuth, WithoutKeyringTheSignInLastsForTheRunAndTheUserIsToldOnce) {
    auto signIns =
        std::make_unique<KeptSignIns>(std::make_shared<platform::SecretServiceKeyring>());
    const auto first = send(*signIns);
    // Two notices in a fixed order, the keyring warning and then the success text, so
    // expectSent(), which wants exactly one, cannot be used for this send.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_TRUE(
        first[0].text.startsWith(QStringLiteral("キーリング（Secret Service）を使えないため")))
        << text(first[0].text);
    EXPECT_FALSE(first[0].informativeText.isEmpty()); // the reason
    EXPECT_EQ(first[1].text, sentText);

    // Told once: the next sends of the run say nothing of it, and need no sign-in.
    oauth->expireAccessTokens();
    expectSent(send(*signIns));
    expectSent(send(*signIns));
    EXPECT_EQ(prompt.notices.size(), 1u);
    // Ending the access token makes the first of these two sends refresh, using the refresh token
    // held in memory. The second reuses the new access token, so the total stays at 1.
    EXPECT_EQ(stat("refreshes"), 1);

    // Nothing outlives the run.
    signIns = std::make_unique<KeptSignIns>(std::make_shared<platform::SecretServiceKeyring>());
    TestBrowser second(TestCertificates::shared().caFile);
    prompt.browser = second.opener();
    const auto afterRestart = send(*signIns);
    EXPECT_EQ(prompt.notices.size(), 2u);
    // The new run may warn about the keyring again, so just the last notice is compared.
    EXPECT_EQ(afterRestart.back().text, sentText);
    // One send at first, two after the token was ended and one after the restart.
    EXPECT_EQ(smtp->received().size(), 4);
    expectNoSecretAnywhere();
}
