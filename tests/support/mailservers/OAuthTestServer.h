#pragma once

// The authorization server of the sign-in tests (oauth_server.py, Python's http.server over TLS
// with the test CA's certificate) and the stand-in browsers that a sign-in opens.

#include "MailServers.h"

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <functional>

namespace testsupport {

class OAuthTestServer {
public:
    struct Options {
        QString clientId = QStringLiteral("kwib-test-client");
        QString clientSecret; // empty: none is asked for
        QString scope = QStringLiteral("https://mail.google.com/");
        int expiresIn = 3600;
        QString refusalDescriptionFile; // set: every refusal's error_description is its text
    };

    OAuthTestServer(const TestCertificates& certificates, const Options& options);
    ~OAuthTestServer();
    OAuthTestServer(const OAuthTestServer&) = delete;
    OAuthTestServer& operator=(const OAuthTestServer&) = delete;

    bool started() const { return port_ > 0; }
    QString startError() const { return error_; }
    QString authorizationEndpoint() const;
    QString tokenEndpoint() const;
    // The access tokens good right now, one a line: SmtpTestServer::Options::tokensFile.
    QString accessTokensFile() const;

    void revokeEverything() const; // the user changed the password, say
    void expireAccessTokens() const;
    // authorizations, code_grants, refreshes, refused, problems, login_hint
    QJsonObject stats() const;

private:
    QString control(const QString& command) const;

    QTemporaryDir folder_;
    QProcess process_;
    int port_ = 0;
    QString error_;
};

// A browser for the sign-in address: fetches it (the test server signs in at once), follows
// the redirect to the program's listener and records what the listener answered. Started
// detached, as the desktop's opener starts a browser.
class TestBrowser {
public:
    explicit TestBrowser(QString caFile);
    // Forges the redirect's state.
    void forgeState(QString state) { forgedState_ = std::move(state); }
    // Hands the program a code that another sign-in obtained (an intercepted code).
    void swapCode() { swapCode_ = true; }
    // What the opener seam calls with the sign-in address.
    std::function<void(const QString&)> opener();
    // Waits until the browser has finished; its record: opened, status, page, error.
    QJsonObject result(int timeoutMs = 15'000) const;
    int timesOpened() const { return opened_; }

private:
    QString caFile_;
    QString forgedState_;
    bool swapCode_ = false;
    QTemporaryDir folder_;
    int opened_ = 0;
};

} // namespace testsupport
