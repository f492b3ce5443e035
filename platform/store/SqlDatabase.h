#pragma once

#include "platform/system/Result.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

// Error codes of SqlDatabase failures: the engine's primary result codes, named here so callers
// need not include the engine's header.
enum SqlCode : int {
    SqlGeneric = 1,
    SqlInterrupted = 9,
    SqlBusy = 5,
    SqlLocked = 6,
    SqlReadOnly = 8,
    SqlFull = 13,
    SqlCannotOpen = 14,
    SqlNotADatabase = 26,
};

using SqlParam = std::variant<std::nullptr_t, std::int64_t, QString>;
using SqlParams = std::vector<SqlParam>;

// The current row of a running query, read column by column.
class SqlRow {
public:
    explicit SqlRow(sqlite3_stmt* statement)
        : statement_(statement) {}
    std::optional<QString> text(int column) const;
    std::int64_t integer(int column) const;
    bool isNull(int column) const;

private:
    sqlite3_stmt* statement_;
};

// One connection to an encrypted database file. Statement text is fixed by the caller; every
// value goes in as a bound parameter.
class SqlDatabase {
public:
    struct OpenOptions {
        QString path;
        QString key;               // never logged or shown
        int cipherPageSize = 4096; // 4 KiB pages scan about twice as fast as the engine's 1 KiB
        int busyTimeoutMs = 5000;  // how long a statement waits for another program's lock
        bool create = false;       // create the file when it does not exist
    };

    // Opens and keys the file and reads its schema once, so that a wrong key or a file that is
    // not a database fails here with SqlNotADatabase.
    static Result<SqlDatabase> open(const OpenOptions& options);

    SqlDatabase(SqlDatabase&&) noexcept;
    SqlDatabase& operator=(SqlDatabase&&) noexcept;
    ~SqlDatabase();

    // Runs a statement that returns no rows; the result is the number of rows it changed.
    Result<int> execute(const QString& sql, const SqlParams& params = {});

    // Runs a query and hands each row to `onRow` as it is stepped.
    Status query(const QString& sql, const SqlParams& params,
                 const std::function<void(const SqlRow&)>& onRow);

    Result<bool> hasTable(const QString& name);

    // Makes a running statement of another thread stop with SqlInterrupted.
    void interrupt();
    void close();

private:
    explicit SqlDatabase(sqlite3* db)
        : db_(db) {}
    Error lastError(const QString& what) const;
    Result<sqlite3_stmt*> prepare(const QString& sql, const SqlParams& params);

    sqlite3* db_ = nullptr;
};

} // namespace platform
