#include "platform/store/SqlCipherConnection.h"

#include <QFile>
#include <QFileInfo>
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

struct StatementGuard {
    sqlite3_stmt* statement;
    ~StatementGuard() { sqlite3_finalize(statement); }
};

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
    ~SqlCipherConnection() override { sqlite3_close_v2(db_); }
    SqlCipherConnection(const SqlCipherConnection&) = delete;
    SqlCipherConnection& operator=(const SqlCipherConnection&) = delete;

    Result<int> execute(const QString& sql, const SqlParams& params) override;
    Status query(const QString& sql, const SqlParams& params,
                 const std::function<void(const SqlRow&)>& onRow) override;
    Result<bool> hasTable(const QString& name) override;
    void interrupt() override { sqlite3_interrupt(db_); }
    Engine engine() const override { return Engine::SqlCipher; }

private:
    Error lastError(const QString& what) const { return errorOf(db_, sqlite3_errcode(db_), what); }
    Result<sqlite3_stmt*> prepare(const QString& sql, const SqlParams& params);

    sqlite3* db_;
};

Result<sqlite3_stmt*> SqlCipherConnection::prepare(const QString& sql, const SqlParams& params) {
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare16_v2(db_, sql.utf16(), static_cast<int>(sql.size() * 2),
                                        &statement, nullptr);
    if (rc != SQLITE_OK)
        return lastError(QStringLiteral("SQL文を準備できません"));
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
        if (bound != SQLITE_OK) {
            sqlite3_finalize(statement);
            return lastError(QStringLiteral("SQL文に値を渡せません"));
        }
    }
    return statement;
}

Result<int> SqlCipherConnection::execute(const QString& sql, const SqlParams& params) {
    auto prepared = prepare(sql, params);
    if (!prepared)
        return prepared.error();
    StatementGuard guard{prepared.value()};
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(guard.statement);
    if (rc != SQLITE_DONE)
        return lastError(QStringLiteral("SQL文を実行できません"));
    return sqlite3_changes(db_);
}

Status SqlCipherConnection::query(const QString& sql, const SqlParams& params,
                                  const std::function<void(const SqlRow&)>& onRow) {
    auto prepared = prepare(sql, params);
    if (!prepared)
        return prepared.error();
    StatementGuard guard{prepared.value()};
    const SqlCipherRow row(guard.statement);
    int rc;
    while ((rc = sqlite3_step(guard.statement)) == SQLITE_ROW)
        onRow(row);
    if (rc != SQLITE_DONE)
        return lastError(QStringLiteral("検索を実行できません"));
    return success();
}

Result<bool> SqlCipherConnection::hasTable(const QString& name) {
    bool found = false;
    auto looked =
        query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"),
              {name}, [&](const SqlRow&) { found = true; });
    if (!looked)
        return looked.error();
    return found;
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
    if (auto readable = connection->query(QStringLiteral("SELECT count(*) FROM sqlite_master"), {},
                                          [](const SqlRow&) {});
        !readable)
        return readable.error();
    return std::unique_ptr<SqlConnection>(std::move(connection));
}

} // namespace platform
