#include "platform/store/SqlCipherConnection.h"

#include <QFile>
#include <QFileInfo>
#include <array>
#include <memory>
#include <mutex>
#include <sqlite3.h>

namespace platform {

namespace {

StoreErrorKind kindOf(int rc) {
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return StoreErrorKind::Busy;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: // a damaged or cut-short file is as broken as one that is no database
        return StoreErrorKind::Broken;
    case SQLITE_READONLY:
        return StoreErrorKind::ReadOnly;
    case SQLITE_FULL:
        return StoreErrorKind::Full;
    case SQLITE_INTERRUPT:
        return StoreErrorKind::Interrupted;
    default:
        return StoreErrorKind::Other;
    }
}

Error errorOf(sqlite3* db, int rc, const QString& what) {
    const char* detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return storeError(kindOf(rc), what + QStringLiteral(": ") + QString::fromUtf8(detail));
}

// A statement kept prepared for the next time the same SQL runs: an import runs one INSERT per
// entry, and compiling it anew each time cost as much as the insert itself.
struct CachedStatement {
    QString sql;
    sqlite3_stmt* statement = nullptr;
    bool inUse = false; // a query's row handler may run the same SQL again, nested
    std::uint64_t lastUsed = 0;
};
constexpr std::size_t CachedStatements = 8;

class SqlCipherRow final : public SqlRow {
public:
    explicit SqlCipherRow(sqlite3_stmt* statement)
        : statement_(statement) {}

    bool isNull(int column) const override {
        return sqlite3_column_type(statement_, column) == SQLITE_NULL;
    }

    std::optional<QString> text(int column) const override {
        if (isNull(column))
            return std::nullopt;
        // The engine keeps text as UTF-8; asking for UTF-16 converts once, straight into
        // QString's own encoding.
        const void* data = sqlite3_column_text16(statement_, column);
        const int bytes = sqlite3_column_bytes16(statement_, column);
        return QString(static_cast<const QChar*>(data), bytes / 2);
    }

    std::optional<std::string_view> utf8(int column) const override {
        if (isNull(column))
            return std::nullopt;
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        const int bytes = sqlite3_column_bytes(statement_, column);
        return std::string_view(data ? data : "", static_cast<std::size_t>(bytes));
    }

    std::int64_t integer(int column) const override {
        return sqlite3_column_int64(statement_, column);
    }

private:
    sqlite3_stmt* statement_;
};

class SqlCipherConnection final : public SqlConnection {
public:
    explicit SqlCipherConnection(sqlite3* db)
        : db_(db) {}
    ~SqlCipherConnection() override {
        for (const CachedStatement& cached : cache_)
            sqlite3_finalize(cached.statement);
        sqlite3_close_v2(db_);
    }
    SqlCipherConnection(const SqlCipherConnection&) = delete;
    SqlCipherConnection& operator=(const SqlCipherConnection&) = delete;

    Result<int> execute(const QString& sql, const SqlParams& params) override;
    // The local engine steps rows from the file either way.
    Status query(const QString& sql, const SqlParams& params,
                 const std::function<void(const SqlRow&)>& onRow, RowDelivery) override;
    Result<bool> hasTable(const QString& name) override;
    Status begin(TransactionKind kind) override;
    Status commit() override;
    void rollback() override;
    void interrupt() override { sqlite3_interrupt(db_); }
    Engine engine() const override { return Engine::SqlCipher; }

private:
    // A prepared statement with its values bound, for one run; handed back when it goes.
    class Statement {
    public:
        Statement(SqlCipherConnection& connection, sqlite3_stmt* statement, CachedStatement* cached)
            : connection_(connection)
            , statement_(statement)
            , cached_(cached) {}
        ~Statement() { connection_.release(statement_, cached_); }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        sqlite3_stmt* get() const { return statement_; }

    private:
        SqlCipherConnection& connection_;
        sqlite3_stmt* statement_;
        CachedStatement* cached_;
    };

    Error lastError(const QString& what) const { return errorOf(db_, sqlite3_errcode(db_), what); }
    Result<std::unique_ptr<Statement>> prepare(const QString& sql, const SqlParams& params);
    Status bind(sqlite3_stmt* statement, const SqlParams& params);
    void release(sqlite3_stmt* statement, CachedStatement* cached);

    sqlite3* db_;
    // Threads may share the connection (the engine serialises its own calls); the cache's
    // bookkeeping is guarded here.
    std::mutex cacheLock_;
    std::array<CachedStatement, CachedStatements> cache_;
    std::uint64_t uses_ = 0;
};

void SqlCipherConnection::release(sqlite3_stmt* statement, CachedStatement* cached) {
    if (!cached) {
        sqlite3_finalize(statement);
        return;
    }
    // Reset at once: a statement left stepping would keep its read of the file open.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    const std::lock_guard lock(cacheLock_);
    cached->inUse = false;
}

Result<std::unique_ptr<SqlCipherConnection::Statement>>
SqlCipherConnection::prepare(const QString& sql, const SqlParams& params) {
    std::unique_lock lock(cacheLock_);
    CachedStatement* slot = nullptr;
    for (CachedStatement& cached : cache_) {
        if (cached.statement && !cached.inUse && cached.sql == sql) {
            slot = &cached;
            break;
        }
    }
    if (!slot) {
        sqlite3_stmt* fresh = nullptr;
        const int rc = sqlite3_prepare16_v2(db_, sql.utf16(), static_cast<int>(sql.size() * 2),
                                            &fresh, nullptr);
        if (rc != SQLITE_OK)
            return lastError(QStringLiteral("SQL文を準備できません"));
        // The least recently used idle slot (an empty one first) keeps it; when every kept
        // statement is running, as in deeply nested queries, it runs once and goes.
        for (CachedStatement& cached : cache_)
            if (!cached.inUse && (!slot || cached.lastUsed < slot->lastUsed))
                slot = &cached;
        if (!slot) {
            lock.unlock();
            auto statement = std::make_unique<Statement>(*this, fresh, nullptr);
            if (auto bound = bind(fresh, params); !bound)
                return bound.error();
            return statement;
        }
        sqlite3_finalize(slot->statement);
        *slot = CachedStatement{sql, fresh, false, 0};
    }
    slot->inUse = true;
    slot->lastUsed = ++uses_;
    lock.unlock();
    auto statement = std::make_unique<Statement>(*this, slot->statement, slot);
    if (auto bound = bind(slot->statement, params); !bound)
        return bound.error();
    return statement;
}

Status SqlCipherConnection::bind(sqlite3_stmt* statement, const SqlParams& params) {
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        int bound = SQLITE_OK;
        if (const auto* text = std::get_if<QString>(&params[i]))
            // SQLITE_TRANSIENT: the engine copies the text, so the caller's string may go away.
            bound = sqlite3_bind_text16(statement, index, text->utf16(),
                                        static_cast<int>(text->size() * 2), SQLITE_TRANSIENT);
        else if (const auto* number = std::get_if<std::int64_t>(&params[i]))
            bound = sqlite3_bind_int64(statement, index, *number);
        else
            bound = sqlite3_bind_null(statement, index);
        if (bound != SQLITE_OK)
            return lastError(QStringLiteral("SQL文に値を渡せません"));
    }
    return success();
}

Result<int> SqlCipherConnection::execute(const QString& sql, const SqlParams& params) {
    auto prepared = prepare(sql, params);
    if (!prepared)
        return prepared.error();
    sqlite3_stmt* statement = prepared.value()->get();
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE)
        return lastError(QStringLiteral("SQL文を実行できません"));
    return sqlite3_changes(db_);
}

Status SqlCipherConnection::query(const QString& sql, const SqlParams& params,
                                  const std::function<void(const SqlRow&)>& onRow, RowDelivery) {
    auto prepared = prepare(sql, params);
    if (!prepared)
        return prepared.error();
    sqlite3_stmt* statement = prepared.value()->get();
    const SqlCipherRow row(statement);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        onRow(row);
    if (rc != SQLITE_DONE)
        return lastError(QStringLiteral("検索を実行できません"));
    return success();
}

Result<bool> SqlCipherConnection::hasTable(const QString& name) {
    bool found = false;
    auto looked = query(
        QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"), {name},
        [&](const SqlRow&) { found = true; }, RowDelivery::Streamed);
    if (!looked)
        return looked.error();
    return found;
}

Status SqlCipherConnection::begin(TransactionKind kind) {
    // A writing transaction takes the write lock now, waiting for another program's as long as
    // any statement waits; a deferred one would take it at its first write and could then fail
    // busy in the middle of its work.
    auto begun = execute(kind == TransactionKind::Write ? QStringLiteral("BEGIN IMMEDIATE")
                                                        : QStringLiteral("BEGIN"),
                         {});
    if (!begun)
        return begun.error();
    return success();
}

Status SqlCipherConnection::commit() {
    auto committed = execute(QStringLiteral("COMMIT"), {});
    if (!committed)
        return committed.error();
    return success();
}

void SqlCipherConnection::rollback() {
    // Fails only when no transaction is open any more (the engine ended it after an error).
    (void)execute(QStringLiteral("ROLLBACK"), {});
}

} // namespace

Result<std::unique_ptr<SqlConnection>> openSqlCipher(const SqlDatabase::OpenOptions& options) {
    const QString what = QStringLiteral("%1 を開けません").arg(QFileInfo(options.path).fileName());
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
    if (options.create)
        flags |= SQLITE_OPEN_CREATE;
    sqlite3* raw = nullptr;
    const QByteArray path = QFile::encodeName(options.path);
    int rc = sqlite3_open_v2(path.constData(), &raw, flags, nullptr);
    // Owns the handle from here on, even when the open failed (the engine gives one anyway).
    auto connection = std::make_unique<SqlCipherConnection>(raw);
    if (rc != SQLITE_OK)
        return errorOf(raw, rc, what);
    sqlite3_extended_result_codes(raw, 0);

    const QByteArray key = options.key.toUtf8();
    rc = sqlite3_key(raw, key.constData(), static_cast<int>(key.size()));
    if (rc != SQLITE_OK)
        return errorOf(raw, rc, what);
    sqlite3_busy_timeout(raw, options.busyTimeoutMs);

    // The page size is part of how the file is keyed, so it must be set before the first read,
    // both when the file is created and every time it is opened.
    if (auto set = connection->execute(
            QStringLiteral("PRAGMA cipher_page_size = %1").arg(options.cipherPageSize), {});
        !set)
        return set.error();
    // The first real read: a wrong key or a file that is not a database fails here.
    if (auto readable = connection->query(
            QStringLiteral("SELECT count(*) FROM sqlite_master"), {}, [](const SqlRow&) {},
            RowDelivery::Streamed);
        !readable)
        return readable.error();
    for (const QString& statement : options.sessionSetup)
        if (auto set = connection->query(
                statement, {}, [](const SqlRow&) {}, RowDelivery::Streamed);
            !set)
            return set.error();
    return std::unique_ptr<SqlConnection>(std::move(connection));
}

} // namespace platform
