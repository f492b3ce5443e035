/*
 * Sets up and runs a PostgreSQL server by calling initdb, pg_ctl and psql as child processes, all
 * through runAsServerUser(). The constructor creates the cluster, appends its settings, starts it
 * and launches the watcher; a folder that already holds a cluster goes straight to the start. A
 * successful start() stores port_, which the SQL helpers, the connection strings and later
 * restarts then use. Failures are kept as text in error_, and an empty error_ is what started()
 * reports as success.
 */
#include "PgTestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {
namespace {

// Serves both as the system account the programs run under when the test is root and as the name
// of the database superuser.
const QString kServerUser = QStringLiteral("postgres");

// Found by the build (PgPrograms.cmake).
const QString kPgCtl = QStringLiteral(KWIB_PG_CTL);
const QString kInitdb = QStringLiteral(KWIB_INITDB);
const QString kPsql = QStringLiteral(KWIB_PSQL);

bool runningAsRoot() {
    return ::geteuid() == 0;
}

// A port the system calls free now; the server binds it a moment later.
int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    // The zeroed structure leaves the port at 0, which asks the kernel to choose one;
    // getsockname() then reads back its choice. If any call fails, the function returns 0.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Doubles each single quote, so it's becomes 'it''s' and the text cannot end the literal early.
QString quoteLiteral(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The quotes also stop PostgreSQL from folding the name to lower case: App stays "App", and a"b
// becomes "a""b".
QString quoteIdentifier(const QString& name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

// Runs a program to its end and returns true only for a normal exit with code 0. With `output`
// given, the merged stdout and stderr go there, on failure too, and the caller words its own
// error; without it, a failing exit is written to error_.
bool PgTestServer::runAsServerUser(const QString& program, const QStringList& arguments,
                                   QString* output, int timeoutMs) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The test's own working directory may be closed to the server's user, so the program runs in
    // the server's folder.
    process.setWorkingDirectory(folder_);
    if (runningAsRoot())
        process.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), kServerUser,
                                                             QStringLiteral("--"), program} +
                                                     arguments);
    else
        process.start(program, arguments);
    // The second wait lets the killed child be reaped before the QProcess is destroyed. A program
    // that could not be started also comes through here, since waitForFinished() returns false for
    // it.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        if (output)
            *output = program + QStringLiteral(" did not finish");
        return false;
    }
    const QString text = QString::fromUtf8(process.readAll());
    if (output)
        *output = text;
    // The exit code means nothing after a crash, so the exit status is checked as well.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (!output)
            error_ = program + QStringLiteral(": ") + text;
        return false;
    }
    return true;
}

// folder_ is initialized from temporary_, so temporary_ must stay declared before it in the class.
// With a kept folder temporary_ is null and nothing deletes the files.
PgTestServer::PgTestServer(const Options& options)
    : options_(options)
    , temporary_(options.keptFolder.isEmpty() ? std::make_unique<QTemporaryDir>() : nullptr)
    , folder_(temporary_ ? temporary_->path() : options.keptFolder) {
    if (temporary_ ? !temporary_->isValid() : !QDir().mkpath(folder_)) {
        error_ = QStringLiteral("no folder for the server");
        return;
    }
    const QDir dir(folder_);
    dataFolder_ = dir.filePath(QStringLiteral("data"));
    socketFolder_ = dir.filePath(QStringLiteral("socket"));
    dir.mkpath(QStringLiteral("socket"));
    // initdb writes PG_VERSION, so its presence marks an existing cluster. That cluster keeps the
    // postgresql.conf and certificates of its first run: other certificate or locale options given
    // now do not change it. Only the port is new, because start() passes it on the command line.
    if (QFile::exists(QDir(dataFolder_).filePath(QStringLiteral("PG_VERSION")))) {
        if (start())
            watchOverServer();
        return;
    }
    // This must come before initdb, which runs as the server's user and has to create the data
    // folder inside this one.
    if (runningAsRoot()) {
        const int chown = QProcess::execute(
            QStringLiteral("chown"),
            QStringList{QStringLiteral("-R"), kServerUser + QStringLiteral(":"), folder_});
        if (chown != 0) {
            error_ = QStringLiteral("cannot give the server folder to the postgres user");
            return;
        }
    }
    QString output;
    // Trust on local connections lets superuserSql() connect through the socket without a
    // password, while TCP clients must prove theirs with SCRAM.
    if (!runAsServerUser(kInitdb,
                         QStringList{QStringLiteral("-D"), dataFolder_, QStringLiteral("-U"),
                                     kServerUser, QStringLiteral("--encoding=UTF8"),
                                     QStringLiteral("--locale=") + options_.lcCtype,
                                     QStringLiteral("--auth-local=trust"),
                                     QStringLiteral("--auth-host=scram-sha-256"),
                                     QStringLiteral("--no-sync")},
                         &output)) {
        error_ = QStringLiteral("initdb failed: ") + output;
        return;
    }
    // Turning fsync off trades durability across an operating system crash for speed.
    QStringList settings{
        QStringLiteral("listen_addresses = '127.0.0.1'"),
        QStringLiteral("unix_socket_directories = ") + quoteLiteral(socketFolder_),
        QStringLiteral("fsync = off"),
        QStringLiteral("max_connections = 40"),
    };
    if (!options_.caFile.isEmpty()) {
        // The key must belong to the server's user and be readable by it alone.
        const QString certificate = QDir(dataFolder_).filePath(QStringLiteral("server.crt"));
        const QString key = QDir(dataFolder_).filePath(QStringLiteral("server.key"));
        if (!QFile::copy(options_.serverCertificate, certificate) ||
            !QFile::copy(options_.serverKey, key)) {
            error_ = QStringLiteral("cannot copy the server certificate");
            return;
        }
        // Permissions are narrowed before ownership changes. As root, the copies belong to root
        // until the chown below, and the server's user could not read the key.
        QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);
        if (runningAsRoot())
            QProcess::execute(QStringLiteral("chown"),
                              QStringList{kServerUser + QStringLiteral(":"), certificate, key});
        settings << QStringLiteral("ssl = on") << QStringLiteral("ssl_cert_file = 'server.crt'")
                 << QStringLiteral("ssl_key_file = 'server.key'");
    }
    QFile conf(QDir(dataFolder_).filePath(QStringLiteral("postgresql.conf")));
    // Appending keeps the file initdb wrote; where a setting occurs twice, PostgreSQL takes the
    // last one, so these lines win.
    if (!conf.open(QIODevice::Append) ||
        conf.write((settings.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) < 0) {
        error_ = QStringLiteral("cannot write postgresql.conf");
        return;
    }
    // Closing flushes QFile's buffer, so the server started next reads the complete settings.
    conf.close();
    if (start())
        watchOverServer();
}

// Launched once, after the first successful start. It identifies the server by its data folder
// rather than by port or process, so it still covers the server after a stop() and start(). kill
// -0 sends no signal and only tests whether the process exists; with the one-second sleep, the
// server can outlive a crashed test by about a second.
void PgTestServer::watchOverServer() {
    // A shell of its own session that waits for this process to end and then stops the server
    // at once; after a normal stop the second stop finds nothing and does no harm.
    const QString script =
        QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 1; done; "
                       "if [ \"$(id -u)\" = 0 ]; then runuser -u %2 -- %3 -D %4 -m immediate stop; "
                       "else %3 -D %4 -m immediate stop; fi")
            .arg(QCoreApplication::applicationPid())
            .arg(kServerUser, kPgCtl, dataFolder_);
    // setsid puts the shell in a session of its own, so a Ctrl+C in the test's terminal does not
    // end it too. The redirection applies to the final if statement and discards what the late
    // stop prints.
    QProcess::startDetached(
        QStringLiteral("setsid"),
        {QStringLiteral("sh"), QStringLiteral("-c"), script + QStringLiteral(" >/dev/null 2>&1")});
}

// port_ is set only by a successful start, so a server that never ran is not stopped. The members
// are destroyed after this body, so the temporary folder still exists while pg_ctl needs it.
PgTestServer::~PgTestServer() {
    if (port_ > 0)
        stop();
}

bool PgTestServer::start() {
    // A port taken between the probe and the server's bind makes pg_ctl fail: try again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The first start probes a new port on each of up to five attempts. Once port_ is set, say
        // to 40123, a restart uses 40123 again and gets one attempt, so connection strings handed
        // out earlier stay valid.
        const int port = port_ > 0 ? port_ : freeLoopbackPort();
        QString output;
        // With -w, pg_ctl returns only when the server is ready or its 60 seconds are over, well
        // inside the 120 seconds runAsServerUser() allows. The -o text is handed to the server
        // itself.
        if (runAsServerUser(kPgCtl,
                            QStringList{QStringLiteral("-D"), dataFolder_, QStringLiteral("-w"),
                                        QStringLiteral("-t"), QStringLiteral("60"),
                                        QStringLiteral("-l"),
                                        QDir(folder_).filePath(QStringLiteral("server.log")),
                                        QStringLiteral("-o"), QStringLiteral("-p %1").arg(port),
                                        QStringLiteral("start")},
                            &output)) {
            // Clearing error_ matters after a retry: a message left by a failed attempt would make
            // started() return false.
            port_ = port;
            error_.clear();
            return true;
        }
        error_ = QStringLiteral("pg_ctl start failed: ") + output;
        if (port_ > 0)
            break; // a restart keeps its port
    }
    return false;
}

// Immediate mode skips the shutdown checkpoint, so the next start goes through crash recovery.
// port_ is left as it is, for start() to reuse.
bool PgTestServer::stop() {
    QString output;
    return runAsServerUser(kPgCtl,
                           QStringList{QStringLiteral("-D"), dataFolder_, QStringLiteral("-m"),
                                       QStringLiteral("immediate"), QStringLiteral("-w"),
                                       QStringLiteral("stop")},
                           &output);
}

// The psql flags ignore the user's psqlrc and drop headers, alignment and row counts, leaving bare
// values. A host that is a folder path selects the Unix socket, and the port is still needed
// because it is part of the socket's file name. Notices from stderr are merged into the result.
QString PgTestServer::superuserSql(const QString& database, const QString& sql, QString* error,
                                   int timeoutMs) {
    QString output;
    const bool ok = runAsServerUser(
        kPsql,
        QStringList{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                    QStringLiteral("-t"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                    QStringLiteral("-h"), socketFolder_, QStringLiteral("-p"),
                    QString::number(port_), QStringLiteral("-U"), kServerUser, QStringLiteral("-d"),
                    database, QStringLiteral("-c"), sql},
        &output, timeoutMs);
    if (error)
        *error = ok ? QString() : output;
    // Trimming removes psql's final newline, so a count comes back as exactly "1", as
    // hasDatabase() expects.
    return ok ? output.trimmed() : QString();
}

bool PgTestServer::createRole(const QString& role, const QString& password) {
    QString error;
    // Both values go into one arg() call, which replaces them in a single pass: a password
    // containing %1 is not expanded again.
    superuserSql(QStringLiteral("postgres"),
                 QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD %2")
                     .arg(quoteIdentifier(role), quoteLiteral(password)),
                 &error);
    if (!error.isEmpty())
        error_ = error;
    return error.isEmpty();
}

// A failed query returns an empty string, so it reads as false, the same as a database that does
// not exist.
bool PgTestServer::hasDatabase(const QString& database) {
    return superuserSql(QStringLiteral("postgres"),
                        QStringLiteral("SELECT count(*) FROM pg_database WHERE datname = %1")
                            .arg(quoteLiteral(database))) == QLatin1String("1");
}

bool PgTestServer::createDatabase(const QString& database, const QString& owner,
                                  const QString& lcCtype) {
    // PostgreSQL accepts a locale or encoding that differs from the template's only when copying
    // template0.
    QString create =
        QStringLiteral("CREATE DATABASE %1 OWNER %2 ENCODING 'UTF8' TEMPLATE template0")
            .arg(quoteIdentifier(database), quoteIdentifier(owner));
    // The one argument fills both places: C gives LC_CTYPE 'C' LC_COLLATE 'C'. Left empty, both
    // come from template0, as initdb set them.
    if (!lcCtype.isEmpty())
        create += QStringLiteral(" LC_CTYPE %1 LC_COLLATE %1").arg(quoteLiteral(lcCtype));
    QString error;
    superuserSql(QStringLiteral("postgres"), create, &error);
    if (!error.isEmpty())
        error_ = error;
    return error.isEmpty();
}

QString PgTestServer::connectionString(const QString& role, const QString& password,
                                       const QString& database, const QString& extra) const {
    QString text = QStringLiteral("host=127.0.0.1 port=%1 user=%2 dbname=%3 connect_timeout=10")
                       .arg(port_)
                       .arg(role, database);
    if (!password.isEmpty())
        text += QStringLiteral(" password=") + quoteLiteral(password);
    if (!extra.isEmpty())
        text += QLatin1Char(' ') + extra;
    return text;
}

} // namespace testsupport
