/*
 * Runs real SMTP and POP3 servers as child processes and writes the files they need: certificates
 * made by the openssl tool, a Dovecot configuration, and a script that wraps msmtp. Each server
 * constructor fills a temporary folder, launches its program and blocks until a port is usable or
 * start-up has failed, which shows in port_ and error_ and not as an exception. The SMTP server
 * reports its port through a file, while the POP3 ports are chosen first and then polled by
 * connecting. Received mail, login attempts and logs come back through files in the same folder,
 * read anew on each call.
 */
#include "MailServers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef KWIB_MAILSERVERS_DIR
#error "KWIB_MAILSERVERS_DIR must name the folder of smtp_server.py"
#endif

namespace testsupport {

namespace {

// An upper limit for both servers' wait loops, not a fixed delay: they leave early once the server
// is ready or its process has ended.
constexpr int startTimeoutMs = 15'000;

// A short write counts as a failure, just like a file that cannot be opened.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// A missing file reads as empty, so logs and results can be asked for before a server has written
// them.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs a short command to its end; empty on success, else what it said.
QString run(const QString& program, const QStringList& arguments, const QString& folder) {
    QProcess process;
    // The openssl calls pass bare names such as ca.key, which land in the right place only because
    // the child runs in this folder.
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A command that cannot start, takes over 30 seconds, crashes or exits with a non-zero code
    // fails here. The returned text starts with the program's name, so it cannot be mistaken for
    // the empty string that means success.
    if (!process.waitForFinished(30'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) +
               QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll()) +
               process.errorString();
    return QString();
}

// One TCP connect, closed at once without sending anything. `host` has to be a dotted IPv4
// address, because inet_pton resolves no names.
bool acceptsConnections(const QString& host, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// The first sight of the file is final: its text is converted at once, and empty or non-numeric
// text gives 0, the same as a failed start. The writer therefore has to make the file appear with
// the number already in it.
int waitForPortFile(QProcess& process, const QString& portFile) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(startTimeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        if (QFile::exists(portFile))
            return readFile(portFile).trimmed().toInt();
        // The 20 ms wait is also the pause between two looks at the file; it returns true only if
        // the process ends meanwhile, and then no port will come.
        if (process.state() == QProcess::NotRunning || process.waitForFinished(20))
            break;
    }
    return 0;
}

// Does nothing for a process that never started or has already ended, so destructors can call it
// after a failed start too.
void stopProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    // SIGTERM gives a server time to shut down its own child processes, which SIGKILL would not.
    // Waiting again after the kill lets the process be reaped before its QProcess object goes
    // away.
    if (!process.waitForFinished(5'000)) {
        process.kill();
        process.waitForFinished(5'000);
    }
}

int unusedLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still 0 from the initialiser, which asks the kernel for any free port;
    // getsockname then tells which one it chose. The socket is closed before returning, so the
    // port is not reserved for the caller.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Every step runs only while `error` is empty, so the first failure is the one reported. The paths
// are filled in even when an openssl step failed, so callers have to look at `error` and not at
// the paths.
TestCertificates TestCertificates::create(const QString& folder) {
    TestCertificates made;
    const QDir dir(folder);
    const QString openssl = QStringLiteral("openssl");
    // -nodes leaves the private keys unencrypted; otherwise openssl would ask for a passphrase,
    // with nobody there to type it.
    const QStringList ecKey{
        QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // Makes a self-signed CA as a pair of files: the name "ca" gives ca.key and ca.crt.
    auto makeCa = [&](const QString& name, const QString& subject) {
        return run(openssl,
                   QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
                       QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                                   QStringLiteral("-out"), name + QStringLiteral(".crt"),
                                   QStringLiteral("-days"), QStringLiteral("2"),
                                   QStringLiteral("-subj"), subject, QStringLiteral("-addext"),
                                   QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                   QStringLiteral("-addext"),
                                   QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
                   folder);
    };
    // Clients that connect to an IP address compare it with the IP entries of subjectAltName, so
    // both loopback addresses are listed. The extensions come from a file that the signing step
    // below reads through -extfile.
    if (!writeFile(dir.filePath(QStringLiteral("server.ext")),
                   "subjectAltName=IP:127.0.0.1,IP:127.0.0.2\nbasicConstraints=CA:FALSE\n"
                   "extendedKeyUsage=serverAuth\n")) {
        made.error = QStringLiteral("cannot write server.ext");
        return made;
    }
    QString error = makeCa(QStringLiteral("ca"), QStringLiteral("/CN=Kwib Test CA"));
    if (error.isEmpty())
        error = makeCa(QStringLiteral("other-ca"), QStringLiteral("/CN=Kwib Unrelated CA"));
    // Without -x509 this makes a key and a signing request, not a certificate; the next step turns
    // server.csr into server.crt.
    if (error.isEmpty())
        error = run(openssl,
                    QStringList{QStringLiteral("req")} + ecKey +
                        QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                                    QStringLiteral("-out"), QStringLiteral("server.csr"),
                                    QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
                    folder);
    // Signed by ca and not by other-ca, which is why verification succeeds against caFile and
    // fails against otherCaFile.
    if (error.isEmpty())
        error = run(openssl,
                    {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                     QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                     QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                     QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                     QStringLiteral("server.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                     QStringLiteral("-extfile"), QStringLiteral("server.ext")},
                    folder);
    made.error = error;
    made.caFile = dir.filePath(QStringLiteral("ca.crt"));
    made.otherCaFile = dir.filePath(QStringLiteral("other-ca.crt"));
    made.serverCertificate = dir.filePath(QStringLiteral("server.crt"));
    made.serverKey = dir.filePath(QStringLiteral("server.key"));
    // Dovecot reads these as root before dropping privileges; aiosmtpd as this user.
    QFile::setPermissions(made.serverKey, QFile::ReadOwner | QFile::WriteOwner);
    return made;
}

const TestCertificates& TestCertificates::shared() {
    // Static like the certificates, because the folder's destructor deletes the files the returned
    // paths point to. A failed creation is kept as well: later calls return the same error without
    // trying again.
    static QTemporaryDir folder;
    static const TestCertificates certificates = create(folder.path());
    return certificates;
}

// ---- SMTP ---------------------------------------------------------------------------------

SmtpTestServer::SmtpTestServer(const TestCertificates& certificates, const Options& options)
    : options_(options) {
    // Indexed by the numeric value of Mode, so both lists must keep the same order: ImplicitTls is
    // 2 and picks "implicit", HangUp is 6 and picks "hangup".
    static const char* modes[] = {"plain", "starttls", "implicit", "silent",
                                  "mute",  "drop",     "hangup"};
    const QDir dir(folder_.path());
    const QString portFile = dir.filePath(QStringLiteral("port"));
    QStringList arguments{QStringLiteral(KWIB_MAILSERVERS_DIR "/smtp_server.py"),
                          QStringLiteral("--mode"),
                          QString::fromLatin1(modes[static_cast<int>(options.mode)]),
                          QStringLiteral("--port-file"),
                          portFile,
                          QStringLiteral("--out"),
                          dir.filePath(QStringLiteral("received")),
                          QStringLiteral("--host"),
                          options.host,
                          QStringLiteral("--cert"),
                          certificates.serverCertificate,
                          QStringLiteral("--key"),
                          certificates.serverKey,
                          QStringLiteral("--mechanisms"),
                          options.mechanisms};
    // An option left empty is not passed at all, so the script sees no switch rather than an empty
    // value.
    if (!options.user.isEmpty())
        arguments << QStringLiteral("--user") << options.user;
    if (!options.tokensFile.isEmpty())
        arguments << QStringLiteral("--tokens-file") << options.tokensFile;
    if (!options.refuseBasic.isEmpty())
        arguments << QStringLiteral("--refuse-basic") << options.refuseBasic;
    if (options.sizeLimit > 0)
        arguments << QStringLiteral("--size-limit") << QString::number(options.sizeLimit);
    // setProcessEnvironment replaces the child's whole environment, so the password is added to a
    // copy of the current one. This also keeps it out of the argument list.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KWIB_TEST_SMTP_PASSWORD"), options.password);
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(dir.filePath(QStringLiteral("server.log")));
    process_.start(QStringLiteral("/usr/bin/python3"), arguments);

    port_ = waitForPortFile(process_, portFile);
    if (port_ > 0)
        return;
    // errorString() explains a program that could not be launched; the log holds what the script
    // said if it ran and then gave up.
    error_ = QStringLiteral("the SMTP test server did not start: ") + process_.errorString() +
             QLatin1Char('\n') +
             QString::fromUtf8(readFile(dir.filePath(QStringLiteral("server.log"))));
}

SmtpTestServer::~SmtpTestServer() {
    // Runs before the members are destroyed, so the server is stopped before QTemporaryDir removes
    // the folder it writes to.
    stopProcess(process_);
}

QList<ReceivedMessage> SmtpTestServer::received() const {
    QList<ReceivedMessage> messages;
    const QDir dir(QDir(folder_.path()).filePath(QStringLiteral("received")));
    // The .json files decide which messages exist, and the list follows the order of their names.
    const QStringList infos = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString& info : infos) {
        // Text that is not valid JSON gives an empty object, so such a message is still listed,
        // with empty strings and false in its fields.
        const QJsonObject json = QJsonDocument::fromJson(readFile(dir.filePath(info))).object();
        ReceivedMessage message;
        message.mailFrom = json.value(QStringLiteral("mail_from")).toString();
        for (const auto& to : json.value(QStringLiteral("rcpt_tos")).toArray())
            message.recipients << to.toString();
        message.encrypted = json.value(QStringLiteral("encrypted")).toBool();
        message.authenticatedAs = json.value(QStringLiteral("authenticated_as")).toString();
        // Cuts the five characters of ".json" to find the partner file: a.json leads to a.eml.
        message.path = dir.filePath(info.chopped(5) + QStringLiteral(".eml"));
        message.content = readFile(message.path);
        messages << message;
    }
    return messages;
}

QList<AuthAttempt> SmtpTestServer::authAttempts() const {
    QList<AuthAttempt> attempts;
    const QByteArray lines =
        readFile(QDir(folder_.path()).filePath(QStringLiteral("received/auth.jsonl")));
    for (const QByteArray& line : lines.split('\n')) {
        // The file holds one JSON object per line, and splitting after a final line break leaves
        // an empty last piece. A missing file gives one empty piece too, and so an empty list.
        if (line.trimmed().isEmpty())
            continue;
        const QJsonObject json = QJsonDocument::fromJson(line).object();
        attempts << AuthAttempt{json.value(QStringLiteral("mechanism")).toString(),
                                json.value(QStringLiteral("encrypted")).toBool(),
                                json.value(QStringLiteral("success")).toBool()};
    }
    return attempts;
}

// ---- POP3 ---------------------------------------------------------------------------------

Pop3TestServer::Pop3TestServer(const TestCertificates& certificates, const Options& options)
    : options_(options) {
    const QDir dir(folder_.path());
    // Dovecot's unprivileged processes must reach the sockets and the mail folder in here.
    chmod(QFile::encodeName(folder_.path()).constData(), 0755);

    // As root, Dovecot runs its processes as its own users, and the mail user needs a uid
    // of its own that may read the folder: Dovecot's. Without root everything runs as us.
    uid_t uid = getuid();
    gid_t gid = getgid();
    QString internalUser, loginUser;
    if (uid == 0) {
        // getpwnam returns storage that later lookups may overwrite, so the ids are copied out
        // straight away.
        const passwd* dovecot = getpwnam("dovecot");
        if (!dovecot) {
            error_ = QStringLiteral("no dovecot user: is dovecot-core installed?");
            return;
        }
        uid = dovecot->pw_uid;
        gid = dovecot->pw_gid;
        internalUser = QStringLiteral("dovecot");
        loginUser = QStringLiteral("dovenull");
    } else {
        // A uid without an account entry, as can happen in a container, gives null here, hence the
        // fallback name.
        const passwd* self = getpwuid(uid);
        internalUser = loginUser = QString::fromLocal8Bit(self ? self->pw_name : "nobody");
    }

    const QString mail = dir.filePath(QStringLiteral("mail"));
    maildir_ = mail + QLatin1Char('/') + options.user;
    mailUid_ = uid;
    mailGid_ = gid;
    // The empty first entry stands for the maildir itself, so it gets its owner as well as its
    // three subfolders.
    for (const QString& sub :
         {QString(), QStringLiteral("/new"), QStringLiteral("/cur"), QStringLiteral("/tmp")}) {
        dir.mkpath(maildir_ + sub);
        if (::getuid() == 0)
            chown(QFile::encodeName(maildir_ + sub).constData(), uid, gid);
    }
    // mkpath created this parent along the way, and the loop changed the owner only from the
    // maildir down.
    if (::getuid() == 0)
        chown(QFile::encodeName(mail).constData(), uid, gid);
    // Dovecot reads the certificate as root at start, or as us without root.
    QFile::copy(certificates.serverCertificate, dir.filePath(QStringLiteral("server.crt")));
    QFile::copy(certificates.serverKey, dir.filePath(QStringLiteral("server.key")));

    const QString passwdFile = dir.filePath(QStringLiteral("passwd"));
    // The fields are user, password, uid, gid, an empty one, home, and two more empty ones, for
    // example popuser:{PLAIN}pw:1000:1000::/tmp/x/mail/popuser:: with uid 1000. A colon in the
    // user or password would shift the fields.
    writeFile(passwdFile, QStringLiteral("%1:{PLAIN}%2:%3:%4::%5::\n")
                              .arg(options.user, options.password)
                              .arg(uid)
                              .arg(gid)
                              .arg(mail + QLatin1Char('/') + options.user)
                              .toUtf8());

    port_ = 0;
    // Dovecot takes its ports from the configuration, so they must be chosen before it is written.
    // port_ stays 0 until the server answers, which keeps started() false in the meantime.
    const int port = unusedLoopbackPort();
    tlsPort_ = options.implicitTlsPort ? unusedLoopbackPort() : 0;
    QString config;
    config += QStringLiteral("protocols = pop3\nlisten = %1\n").arg(options.host);
    config += QStringLiteral("base_dir = %1\nstate_dir = %2\nlog_path = %3\n")
                  .arg(dir.filePath(QStringLiteral("run")), dir.filePath(QStringLiteral("state")),
                       dir.filePath(QStringLiteral("dovecot.log")));
    config += QStringLiteral("default_internal_user = %1\ndefault_login_user = %2\n")
                  .arg(internalUser, loginUser);
    // Dovecot by default refuses mail users with low uids, and its own system account, used when
    // running as root, has one.
    config += QStringLiteral("first_valid_uid = 1\nfirst_valid_gid = 1\n");
    // arg() replaces only a % followed by a digit, so %u survives for Dovecot, which puts the
    // login name there. For popuser that gives mail/popuser, the folder kept in maildir_.
    config += QStringLiteral("mail_location = maildir:%1/%u\n").arg(mail);
    config += QStringLiteral("auth_mechanisms = plain login\nauth_verbose = yes\n");
    // Dovecot waits this long before answering a failed login; keep failing tests quick.
    config += QStringLiteral("auth_failure_delay = 0\n");
    const bool tls = options.offerStls || options.implicitTlsPort;
    if (tls) {
        config += QStringLiteral("ssl = yes\nssl_cert = <%1\nssl_key = <%2\n")
                      .arg(dir.filePath(QStringLiteral("server.crt")),
                           dir.filePath(QStringLiteral("server.key")));
        if (QFile::exists(QStringLiteral("/usr/share/dovecot/dh.pem")))
            config += QStringLiteral("ssl_dh = </usr/share/dovecot/dh.pem\n");
    } else {
        config += QStringLiteral("ssl = no\n");
    }
    // Follows offerStls alone: a server with just the implicit TLS port has ssl = yes above but
    // "no" here.
    config += QStringLiteral("disable_plaintext_auth = %1\n")
                  .arg(options.offerStls ? QStringLiteral("yes") : QStringLiteral("no"));
    config += QStringLiteral("passdb {\n  driver = passwd-file\n  args = scheme=PLAIN "
                             "username_format=%u %1\n}\n")
                  .arg(passwdFile);
    config +=
        QStringLiteral("userdb {\n  driver = passwd-file\n  args = username_format=%u %1\n}\n")
            .arg(passwdFile);
    // Both listeners are set because Dovecot would otherwise use the standard ports 110 and 995.
    // Port 0 turns a listener off, so tlsPort_ = 0 means no POP3S. The empty chroot cancels a
    // default that needs root.
    config += QStringLiteral("service pop3-login {\n  chroot =\n"
                             "  inet_listener pop3 {\n    port = %1\n  }\n"
                             "  inet_listener pop3s {\n    port = %2\n    ssl = yes\n  }\n}\n")
                  .arg(port)
                  .arg(tlsPort_);
    config += QStringLiteral("service anvil {\n  chroot =\n}\n");
    if (::getuid() != 0) {
        // Without root no socket can be handed to the dovecot group.
        for (const char* service : {"stats", "dict", "dict-async"}) {
            // The socket is named after its service for dict and dict-async, but the stats
            // service's socket is stats-writer.
            const QString name = QString::fromLatin1(service);
            config += QStringLiteral("service %1 {\n  unix_listener %2 {\n    group =\n  }\n}\n")
                          .arg(name, name == QLatin1String("stats") ? QStringLiteral("stats-writer")
                                                                    : name);
        }
    }
    // No arg() call follows, so the format reaches Dovecot untouched: the message's UID and then
    // the mailbox's UIDVALIDITY, each as eight hex digits, so UID 10 starts the identifier with
    // 0000000A.
    config += QStringLiteral("pop3_uidl_format = %08Xu%08Xv\n");
    const QString configFile = dir.filePath(QStringLiteral("dovecot.conf"));
    writeFile(configFile, config.toUtf8());

    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(dir.filePath(QStringLiteral("dovecot.out")));
    // -F keeps Dovecot in the foreground. If it went to the background, process_ would end at
    // once, the loop below would take that for a failed start, and stopProcess would have nothing
    // to stop.
    process_.start(QStringLiteral("/usr/sbin/dovecot"),
                   {QStringLiteral("-F"), QStringLiteral("-c"), configFile});
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(startTimeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        // Ready means that every configured port accepts a connection; a test that uses POP3S
        // could otherwise start too early.
        if (acceptsConnections(options.host, port) &&
            (tlsPort_ == 0 || acceptsConnections(options.host, tlsPort_))) {
            port_ = port;
            return;
        }
        if (process_.state() == QProcess::NotRunning || process_.waitForFinished(20))
            break;
    }
    error_ = QStringLiteral("Dovecot did not start: ") + process_.errorString() +
             QLatin1Char('\n') +
             QString::fromUtf8(readFile(dir.filePath(QStringLiteral("dovecot.out")))) + log();
}

Pop3TestServer::~Pop3TestServer() {
    stopProcess(process_);
}

bool Pop3TestServer::deliver(const QByteArray& message) {
    // Shared by all servers of the test program, so no file name comes twice: the first message is
    // 1.kwibtest, the next 2.kwibtest, whichever server gets it.
    static int serial = 0;
    const QString path =
        QStringLiteral("%1/new/%2.kwibtest").arg(maildir_).arg(QString::number(++serial));
    if (!writeFile(path, message))
        return false;
    // A file written by root would belong to root, while Dovecot reads the mailbox as mailUid_. If
    // the owner cannot be changed, delivery counts as failed.
    if (::getuid() == 0)
        return chown(QFile::encodeName(path).constData(), mailUid_, mailGid_) == 0;
    return true;
}

QString Pop3TestServer::log() const {
    return QString::fromUtf8(
        readFile(QDir(folder_.path()).filePath(QStringLiteral("dovecot.log"))));
}

// ---- msmtp --------------------------------------------------------------------------------

QString writeMsmtpSendmail(const QString& folder, const MsmtpOptions& options) {
    const QDir dir(folder);
    const QString rc = dir.filePath(QStringLiteral("msmtprc"));
    QString config = QStringLiteral("account default\nhost %1\nport %2\ntimeout %3\n")
                         .arg(options.host)
                         .arg(options.port)
                         .arg(options.timeoutSeconds);
    const bool tls = options.startTls || options.implicitTls;
    config += QStringLiteral("tls %1\n").arg(tls ? QStringLiteral("on") : QStringLiteral("off"));
    if (tls) {
        // "off" makes msmtp start TLS right after connecting, without STARTTLS. If both flags are
        // set, startTls wins.
        config += QStringLiteral("tls_starttls %1\ntls_trust_file %2\n")
                      .arg(options.startTls ? QStringLiteral("on") : QStringLiteral("off"),
                           options.caFile);
    }
    // An empty user turns authentication off, and a password given without one is ignored.
    if (!options.user.isEmpty())
        config +=
            QStringLiteral("auth on\nuser %1\npassword %2\n").arg(options.user, options.password);
    else
        config += QStringLiteral("auth off\n");
    writeFile(rc, config.toUtf8());
    // msmtp refuses a configuration with a password that others may read.
    QFile::setPermissions(rc, QFile::ReadOwner | QFile::WriteOwner);

    const QString script = dir.filePath(QStringLiteral("sendmail"));
    // exec puts msmtp in the shell's place, so the caller gets its exit status directly, and "$@"
    // passes the arguments on unchanged. The configuration path stands in single quotes, so it may
    // contain blanks but no single quote.
    writeFile(script,
              QStringLiteral("#!/bin/sh\nexec /usr/bin/msmtp -C '%1' \"$@\"\n").arg(rc).toUtf8());
    // The returned path is run as a program, so the owner needs the execute permission.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return script;
}

} // namespace testsupport
