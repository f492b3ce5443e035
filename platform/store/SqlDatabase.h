#pragma once

#include "platform/store/SqlConnection.h"
#include "platform/store/StoreError.h"
#include "platform/system/Result.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace platform {

// One connection to the database under the store, on whichever engine the options name.
// Statement text is fixed by the caller; every value goes in as a bound parameter. Failures
// are Errors whose code is a StoreErrorKind.
class SqlDatabase {
public:
    // The local engine: an encrypted database file (SQLCipher).
    struct OpenOptions {
        QString path;
        QString key;                   // never logged or shown
        int cipherPageSize = 4096;     // 4 KiB pages scan about twice as fast as the engine's 1 KiB
        int busyTimeoutMs = 5000;      // how long a statement waits for another program's lock
        bool create = false;           // create the file when it does not exist
        QStringList sessionSetup = {}; // run once the file reads, before anything else
    };

    // Opens the database and reads its schema once, so that a wrong key or a file that is not
    // a database fails here with StoreErrorKind::Broken.
    static Result<SqlDatabase> open(const OpenOptions& options);

    // The server engine: a PostgreSQL database named by a libpq connection text (a URI or
    // key/value words). The password comes from that text, PGPASSWORD or ~/.pgpass.
    struct ServerOptions {
        QString connection;             // never logged or shown: it may hold a password
        int busyTimeoutMs = 5000;       // how long a statement waits for another desk's row lock
        int connectTimeoutSeconds = 10; // unless the connection text sets its own
        // Run on every new session: when the connection opens, and again each time it is made
        // anew after the server went away.
        QStringList sessionSetup = {};
    };
    static Result<SqlDatabase> openServer(const ServerOptions& options);

    explicit SqlDatabase(std::unique_ptr<SqlConnection> connection)
        : connection_(std::move(connection)) {}

    // Runs a statement that returns no rows; the result is the number of rows it changed.
    Result<int> execute(const QString& sql, const SqlParams& params = {});

    // Runs a query and hands each row to `onRow` as it is stepped.
    Status query(const QString& sql, const SqlParams& params,
                 const std::function<void(const SqlRow&)>& onRow,
                 RowDelivery delivery = RowDelivery::Streamed);

    Result<bool> hasTable(const QString& name);

    // See SqlConnection; SqlTransaction is the way to use them.
    Status begin(TransactionKind kind);
    Status commit();
    void rollback();
    // See SqlConnection::takeNotifications and SqlConnection::session.
    Result<std::vector<QString>> takeNotifications();
    std::uint64_t session() const { return connection_ ? connection_->session() : 0; }

    // Makes a running statement of another thread stop with StoreErrorKind::Interrupted.
    void interrupt();
    void close() { connection_.reset(); }
    Engine engine() const { return connection_ ? connection_->engine() : Engine::SqlCipher; }

private:
    std::unique_ptr<SqlConnection> connection_;
};

} // namespace platform
