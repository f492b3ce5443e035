#pragma once

#include "platform/system/Result.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

using SqlParam = std::variant<std::nullptr_t, std::int64_t, QString>;
using SqlParams = std::vector<SqlParam>;

// The current row of a running query, read column by column.
class SqlRow {
public:
    virtual std::optional<QString> text(int column) const = 0;
    // The text as UTF-8 without a conversion where the engine keeps it so; valid until the
    // next row.
    virtual std::optional<std::string_view> utf8(int column) const = 0;
    virtual std::int64_t integer(int column) const = 0;
    virtual bool isNull(int column) const = 0;
    virtual ~SqlRow() = default;
};

// How a query's rows reach the caller: one at a time as the engine produces them, so that a
// large result of wide rows is never held twice; or, for a result of small rows (keys), after
// the whole result has come, which spares a server's per-row overhead.
enum class RowDelivery { Streamed, Whole };

// Which engine a connection speaks to: the statements' dialect follows it.
enum class Engine { SqlCipher, Postgres };

// What a transaction will do: only read, or write as well. The local engine takes the file's
// write lock at the start of a writing one, so that no other program's write comes in between
// its statements.
enum class TransactionKind { Read, Write };

// What every SQL engine under the store provides: one open connection. Failures are Errors
// whose code is a StoreErrorKind; engine numbers never leave the engine's own file.
class SqlConnection {
public:
    virtual ~SqlConnection() = default;

    virtual Result<int> execute(const QString& sql, const SqlParams& params) = 0;
    virtual Status query(const QString& sql, const SqlParams& params,
                         const std::function<void(const SqlRow&)>& onRow, RowDelivery delivery) = 0;
    virtual Result<bool> hasTable(const QString& name) = 0;

    // The statements between begin() and commit() take effect together or not at all. A
    // connection lost inside a transaction loses its work: every later statement of it fails,
    // and so does commit(), until rollback() ends it. rollback() never fails; after a failed
    // commit() it ends what is left. SqlTransaction pairs them within a scope.
    virtual Status begin(TransactionKind kind) = 0;
    virtual Status commit() = 0;
    virtual void rollback() = 0;

    // Called from another thread than the one running the statement.
    virtual void interrupt() = 0;
    virtual Engine engine() const = 0;

    // The payloads of the change notifications (a server's NOTIFY on a channel this connection
    // LISTENs to) that have come since the last call, in their order; an engine without them
    // never has any. A failure means the connection broke.
    virtual Result<std::vector<QString>> takeNotifications() { return std::vector<QString>(); }
    // Which session the connection is in: it changes when a broken connection was made again,
    // which forgets what the old session listened to.
    virtual std::uint64_t session() const { return 0; }
};

} // namespace platform
