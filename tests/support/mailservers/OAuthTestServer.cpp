#include "OAuthTestServer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QThread>
#include <chrono>

#ifndef KWIB_MAILSERVERS_DIR
#error "KWIB_MAILSERVERS_DIR must name the folder of oauth_server.py"
#endif

namespace testsupport {

namespace {

const QString Script = QStringLiteral(KWIB_MAILSERVERS_DIR "/oauth_server.py");
const QString BrowserScript = QStringLiteral(KWIB_MAILSERVERS_DIR "/test_browser.py");

QByteArray readAll(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, which the JSON parsing in result() turns into
    // an empty object.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

OAuthTestServer::OAuthTestServer(const TestCertificates& certificates, const Options& options) {
    const QDir dir(folder_.path());
    const QString portFile = dir.filePath(QStringLiteral("port"));
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // The merged channels send stderr here as well, so a Python traceback ends up in the log that
    // the error message below quotes.
    process_.setStandardOutputFile(dir.filePath(QStringLiteral("server.log")));
    QStringList arguments{Script,
                          QStringLiteral("--state-dir"),
                          dir.filePath(QStringLiteral("state")),
                          QStringLiteral("--port-file"),
                          portFile,
                          QStringLiteral("--cert"),
                          certificates.serverCertificate,
                          QStringLiteral("--key"),
                          certificates.serverKey,
                          QStringLiteral("--client-id"),
                          options.clientId,
                          QStringLiteral("--client-secret"),
                          options.clientSecret,
                          QStringLiteral("--scope"),
                          options.scope,
                          QStringLiteral("--expires-in"),
                          QString::number(options.expiresIn)};
    if (!options.refusalDescriptionFile.isEmpty())
        arguments << QStringLiteral("--refusal-description-file") << options.refusalDescriptionFile;
    process_.start(QStringLiteral("/usr/bin/python3"), arguments);
    port_ = waitForPortFile(process_, portFile);
    if (port_ > 0)
        return;
    error_ = QStringLiteral("the OAuth test server did not start: ") +
             QString::fromUtf8(readAll(dir.filePath(QStringLiteral("server.log"))));
}

OAuthTestServer::~OAuthTestServer() {
    stopProcess(process_);
}

QString OAuthTestServer::authorizationEndpoint() const {
    return QStringLiteral("https://127.0.0.1:%1/authorize").arg(port_);
}

QString OAuthTestServer::tokenEndpoint() const {
    return QStringLiteral("https://127.0.0.1:%1/token").arg(port_);
}

QString OAuthTestServer::accessTokensFile() const {
    return QDir(folder_.path()).filePath(QStringLiteral("state/access_tokens"));
}

// Blocks for up to 15 seconds while a second, short-lived process handles the command. Only its
// standard output is returned; an interpreter that fails to start gives an empty string, and
// stats() then gives an empty object.
QString OAuthTestServer::control(const QString& command) const {
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  {Script, QStringLiteral("--state-dir"),
                   QDir(folder_.path()).filePath(QStringLiteral("state")),
                   QStringLiteral("--control"), command});
    process.waitForFinished(15'000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

void OAuthTestServer::revokeEverything() const {
    control(QStringLiteral("revoke"));
}

void OAuthTestServer::expireAccessTokens() const {
    control(QStringLiteral("expire"));
}

QJsonObject OAuthTestServer::stats() const {
    return QJsonDocument::fromJson(control(QStringLiteral("stats")).toUtf8()).object();
}

TestBrowser::TestBrowser(QString caFile)
    : caFile_(std::move(caFile)) {}

// The function captures this object, so the TestBrowser must outlive it. The settings are read at
// each call: forgeState() and swapCode() still take effect after opener() was called, as long as
// they come before the address is opened.
std::function<void(const QString&)> TestBrowser::opener() {
    return [this](const QString& url) {
        ++opened_;
        QStringList arguments{
            BrowserScript,           url,
            QStringLiteral("--ca"),  caFile_,
            QStringLiteral("--out"), QDir(folder_.path()).filePath(QStringLiteral("result.json"))};
        // Tests for null rather than empty, so a forged state that is empty but not null is still
        // passed on.
        if (!forgedState_.isNull())
            arguments << QStringLiteral("--state") << forgedState_;
        if (swapCode_)
            arguments << QStringLiteral("--swap-code");
        QProcess::startDetached(QStringLiteral("/usr/bin/python3"), arguments);
    };
}

QJsonObject TestBrowser::result(int timeoutMs) const {
    const QString path = QDir(folder_.path()).filePath(QStringLiteral("result.json"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The detached process cannot be waited for, so its file is the signal. The steady clock keeps
    // the limit independent of changes to the system time; when it runs out with no file, the
    // result is an empty object.
    while (!QFile::exists(path) && std::chrono::steady_clock::now() < until)
        QThread::msleep(20);
    return QJsonDocument::fromJson(readAll(path)).object();
}

} // namespace testsupport
