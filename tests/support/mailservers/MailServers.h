#pragma once

// Real mail servers on the loopback address for tests: aiosmtpd (Debian's python3-aiosmtpd,
// run with /usr/bin/python3) for SMTP, Dovecot for POP3, msmtp as the sendmail program. Each
// object starts its server in its own temporary folder and stops it when destroyed; nothing
// depends on a system-wide service. Ports are picked at run time.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace testsupport {

// A test CA with a server certificate for 127.0.0.1 and 127.0.0.2, and a second CA that
// signed nothing (a client trusting only it cannot verify the server). Made with the openssl
// command-line tool.
struct TestCertificates {
    QString caFile;
    QString otherCaFile;
    QString serverCertificate;
    QString serverKey;
    QString error; // empty when everything was made

    static TestCertificates create(const QString& folder);
    // One set for the whole test program, made on first use.
    static const TestCertificates& shared();
};

// One message as the SMTP server received it.
struct ReceivedMessage {
    QString mailFrom;
    QStringList recipients;
    bool encrypted = false;  // the session was under TLS when DATA came
    QString authenticatedAs; // empty: no AUTH
    QByteArray content;      // the DATA bytes after un-dot-stuffing
    QString path;            // the .eml file holding `content`
};

// One AUTH attempt as the SMTP server saw it.
struct AuthAttempt {
    QString mechanism;
    bool encrypted = false;
    bool success = false;
};

class SmtpTestServer {
public:
    enum class Mode { Plain, StartTls, ImplicitTls, Silent, Mute, Drop, HangUp };
    struct Options {
        Mode mode = Mode::Plain;
        QString user; // the one account; empty: no AUTH offered
        QString password;
        QString mechanisms = QStringLiteral("PLAIN,LOGIN");
        QString host = QStringLiteral("127.0.0.1");
        // Offers XOAUTH2 for `user`, accepting the bearer tokens listed in this file right now.
        QString tokensFile;
        // The reply to every PLAIN or LOGIN attempt, e.g. a server with password logins off.
        QString refuseBasic;
        // Offers SIZE with this limit and refuses a longer message (552); 0: no limit.
        qint64 sizeLimit = 0;
    };

    SmtpTestServer(const TestCertificates& certificates, const Options& options);
    ~SmtpTestServer();
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    bool started() const { return port_ > 0; }
    QString startError() const { return error_; }
    int port() const { return port_; }
    QString host() const { return options_.host; }
    QList<ReceivedMessage> received() const;
    QList<AuthAttempt> authAttempts() const;

private:
    Options options_;
    QTemporaryDir folder_;
    QProcess process_;
    int port_ = 0;
    QString error_;
};

class Pop3TestServer {
public:
    struct Options {
        QString user = QStringLiteral("popuser");
        QString password;
        bool offerStls = true;        // ssl = yes: STLS offered and required before a login
        bool implicitTlsPort = false; // also listen for POP3S
        QString host = QStringLiteral("127.0.0.1");
    };

    Pop3TestServer(const TestCertificates& certificates, const Options& options);
    ~Pop3TestServer();
    Pop3TestServer(const Pop3TestServer&) = delete;
    Pop3TestServer& operator=(const Pop3TestServer&) = delete;

    bool started() const { return port_ > 0; }
    QString startError() const { return error_; }
    int port() const { return port_; }
    int implicitTlsPort() const { return tlsPort_; }
    QString host() const { return options_.host; }
    QString log() const; // Dovecot's own log
    // Puts a message into the account's mailbox (Maildir "new"), for STAT to count.
    bool deliver(const QByteArray& message);

private:
    Options options_;
    QString maildir_;
    unsigned mailUid_ = 0;
    unsigned mailGid_ = 0;
    QTemporaryDir folder_;
    QProcess process_;
    int port_ = 0;
    int tlsPort_ = 0;
    QString error_;
};

// A sendmail program for tests: a small script in `folder` that runs msmtp with its own
// configuration, pointed at `server`. Returns the script's path (for KWIB_SENDMAIL).
struct MsmtpOptions {
    QString host = QStringLiteral("127.0.0.1");
    int port = 0;
    bool startTls = false;
    bool implicitTls = false;
    QString caFile;
    QString user;
    QString password;
    int timeoutSeconds = 5;
};
QString writeMsmtpSendmail(const QString& folder, const MsmtpOptions& options);

// For the servers that write the port they listen on into a file once they listen: the port,
// or 0 when `process` ended or took too long.
int waitForPortFile(QProcess& process, const QString& portFile);
// Ends a test server: politely first.
void stopProcess(QProcess& process);

// A port on 127.0.0.1 that nothing listens on at the moment of the call.
int unusedLoopbackPort();

} // namespace testsupport
