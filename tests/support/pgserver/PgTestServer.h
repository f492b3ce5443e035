#pragma once

// A real PostgreSQL 15 server on the loopback address for tests and benchmarks: initdb into a
// temporary folder, pg_ctl with its own Unix socket folder and a free TCP port on 127.0.0.1,
// TLS on with the test CA's server certificate. initdb refuses to run as root, so as root the
// server runs as the unprivileged `postgres` user that Debian's package creates. The server is
// stopped with the object, and by a watcher when the process that made it ends in any other way
// (a crash, a test's time running out), so no server outlives its test.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace testsupport {

class PgTestServer {
public:
    struct Options {
        QString caFile;            // empty: TLS off
        QString serverCertificate; // for 127.0.0.1
        QString serverKey;
        QString lcCtype = QStringLiteral("C.UTF-8"); // the databases' character classification
        // Where a benchmark keeps its server between runs (data, socket, log): made on the first
        // run, started as it is on later ones, never deleted. Empty: a temporary folder.
        QString keptFolder;
    };

    explicit PgTestServer(const Options& options);
    ~PgTestServer();
    PgTestServer(const PgTestServer&) = delete;
    PgTestServer& operator=(const PgTestServer&) = delete;

    bool started() const { return error_.isEmpty(); }
    QString startError() const { return error_; }
    int port() const { return port_; }

    // Stops the server at once (as a crash would) and starts it again on the same port.
    bool stop();
    bool start();

    // Runs SQL as the superuser over the Unix socket; the result is psql's output (rows in
    // lines, columns joined by "|"); a failure leaves psql's message in `error`.
    QString superuserSql(const QString& database, const QString& sql, QString* error = nullptr,
                         int timeoutMs = 120000);

    // A login role with a password (empty: a role that may not log in by password).
    bool createRole(const QString& role, const QString& password);
    // Whether a database of that name exists (a kept server's, from an earlier run).
    bool hasDatabase(const QString& database);
    // A database owned by `owner`, encoding UTF8, with the server's LC_CTYPE unless given.
    bool createDatabase(const QString& database, const QString& owner, const QString& lcCtype = {});

    // A libpq key/value connection string for `role` over TCP to 127.0.0.1.
    QString connectionString(const QString& role, const QString& password, const QString& database,
                             const QString& extra = {}) const;

private:
    void watchOverServer();
    bool runAsServerUser(const QString& program, const QStringList& arguments,
                         QString* output = nullptr, int timeoutMs = 120000);

    Options options_;
    std::unique_ptr<QTemporaryDir> temporary_;
    QString folder_; // the temporary folder, or the kept one
    QString dataFolder_;
    QString socketFolder_;
    int port_ = 0;
    QString error_;
};

} // namespace testsupport
