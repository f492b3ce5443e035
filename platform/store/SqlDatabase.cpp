/*
 * Puts one interface over either engine: open() and openServer() differ only in the factory they
 * call, and the other methods forward to the connection it returned. Once close() or a move has
 * emptied connection_, calls that can report a failure return notOpen(), while rollback() and
 * interrupt() do nothing.
 */
#include "platform/store/SqlDatabase.h"

#include "platform/store/PostgresConnection.h"
#include "platform/store/SqlCipherConnection.h"

namespace platform {

namespace {

Error notOpen() {
    return storeError(StoreErrorKind::Other, QStringLiteral("データベースが開かれていません"));
}

} // namespace

Result<SqlDatabase> SqlDatabase::open(const OpenOptions& options) {
    auto opened = openSqlCipher(options);
    if (!opened)
        return opened.error();
    // The connection has a single owner, so it is moved out of the result, not copied.
    return SqlDatabase(std::move(opened).value());
}

Result<SqlDatabase> SqlDatabase::openServer(const ServerOptions& options) {
    auto opened = openPostgres(options);
    if (!opened)
        return opened.error();
    return SqlDatabase(std::move(opened).value());
}

Result<int> SqlDatabase::execute(const QString& sql, const SqlParams& params) {
    if (!connection_)
        return notOpen();
    return connection_->execute(sql, params);
}

Status SqlDatabase::query(const QString& sql, const SqlParams& params,
                          const std::function<void(const SqlRow&)>& onRow, RowDelivery delivery) {
    if (!connection_)
        return notOpen();
    return connection_->query(sql, params, onRow, delivery);
}

Result<bool> SqlDatabase::hasTable(const QString& name) {
    if (!connection_)
        return notOpen();
    return connection_->hasTable(name);
}

// On a closed database the failed status keeps SqlTransaction from counting itself as open, so its
// destructor skips the rollback.
Status SqlDatabase::begin(TransactionKind kind) {
    if (!connection_)
        return notOpen();
    return connection_->begin(kind);
}

Status SqlDatabase::commit() {
    if (!connection_)
        return notOpen();
    return connection_->commit();
}

// Stays harmless when close() ran inside a SqlTransaction's scope, whose destructor still calls
// this.
void SqlDatabase::rollback() {
    if (connection_)
        connection_->rollback();
}

// An empty list means nothing has come; a closed database is an error instead.
Result<std::vector<QString>> SqlDatabase::takeNotifications() {
    if (!connection_)
        return notOpen();
    return connection_->takeNotifications();
}

// connection_ is read without a lock, so close() must not run at the same time on another thread.
void SqlDatabase::interrupt() {
    if (connection_)
        connection_->interrupt();
}

} // namespace platform
