#include "platform/store/PostgresConnection.h"

#include "platform/store/PostgresLibrary.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <cstring>
#include <libpq-fe.h>
#include <mutex>
#include <utility>

namespace platform {

namespace {

// SQLSTATE classes and codes (PostgreSQL's "Appendix A. Error Codes") that callers act on.
StoreErrorKind kindOfState(const char* state) {
    if (!state)
        return StoreErrorKind::Unreachable; // no server answer at all: the connection broke
    const auto is = [state](const char* code) { return std::strcmp(state, code) == 0; };
    if (is("57014"))
        return StoreErrorKind::Interrupted; // query_canceled
    if (is("55P03") || is("40P01") || is("40001"))
        return StoreErrorKind::Busy; // lock_not_available, deadlock, serialization failure
    if (is("53100"))
        return StoreErrorKind::Full; // disk_full
    if (is("25006"))
        return StoreErrorKind::ReadOnly; // read_only_sql_transaction
    if (is("42501"))
        return StoreErrorKind::Denied; // insufficient_privilege
    if (std::strncmp(state, "08", 2) == 0 || std::strncmp(state, "57P", 3) == 0)
        return StoreErrorKind::Unreachable; // connection exception, server shutting down
    if (is("28000") || is("28P01"))
        return StoreErrorKind::Denied; // the role or its password is refused
    return StoreErrorKind::Other;
}

QString trimmed(const char* text) {
    return QString::fromUtf8(text).trimmed();
}

Error lostTransaction() {
    return storeError(StoreErrorKind::Unreachable,
                      QStringLiteral("サーバーとの接続が切れ、作業中の変更は取り消されました"));
}

struct ResultGuard {
    PGresult* result;
    ~ResultGuard() { PQclear(result); }
};

class PostgresRow final : public SqlRow {
public:
    PostgresRow(const PGresult* result, int row)
        : result_(result)
        , row_(row) {}

    bool isNull(int column) const override { return PQgetisnull(result_, row_, column) != 0; }

    std::optional<QString> text(int column) const override {
        if (isNull(column))
            return std::nullopt;
        return QString::fromUtf8(PQgetvalue(result_, row_, column),
                                 PQgetlength(result_, row_, column));
    }

    std::optional<std::string_view> utf8(int column) const override {
        if (isNull(column))
            return std::nullopt;
        return std::string_view(PQgetvalue(result_, row_, column),
                                static_cast<std::size_t>(PQgetlength(result_, row_, column)));
    }

    std::int64_t integer(int column) const override {
        return std::strtoll(PQgetvalue(result_, row_, column), nullptr, 10);
    }

private:
    const PGresult* result_;
    int row_;
};

// The parameters of one statement as libpq takes them: UTF-8 texts, NULL as a null pointer.
class BoundParams {
public:
    explicit BoundParams(const SqlParams& params) {
        texts_.reserve(static_cast<qsizetype>(params.size()));
        for (const SqlParam& param : params) {
            if (std::holds_alternative<std::nullptr_t>(param))
                texts_.append(QByteArray());
            else if (const auto* number = std::get_if<std::int64_t>(&param))
                texts_.append(QByteArray::number(static_cast<qlonglong>(*number)));
            else
                texts_.append(std::get<QString>(param).toUtf8());
        }
        for (qsizetype i = 0; i < texts_.size(); ++i)
            values_.push_back(std::holds_alternative<std::nullptr_t>(params[static_cast<size_t>(i)])
                                  ? nullptr
                                  : texts_[i].constData());
    }
    int count() const { return static_cast<int>(values_.size()); }
    const char* const* values() const { return values_.data(); }

private:
    QList<QByteArray> texts_;
    std::vector<const char*> values_;
};

class PostgresConnection final : public SqlConnection {
public:
    PostgresConnection(PGconn* connection, int busyTimeoutMs, QStringList sessionSetup)
        : connection_(connection)
        , busyTimeoutMs_(busyTimeoutMs)
        , sessionSetup_(std::move(sessionSetup)) {}
    ~PostgresConnection() override {
        std::lock_guard lock(cancelMutex_);
        if (cancel_)
            PQfreeCancel(cancel_);
        PQfinish(connection_);
    }
    PostgresConnection(const PostgresConnection&) = delete;
    PostgresConnection& operator=(const PostgresConnection&) = delete;

    Status prepareSession();

    Result<int> execute(const QString& sql, const SqlParams& params) override;
    Status query(const QString& sql, const SqlParams& params,
                 const std::function<void(const SqlRow&)>& onRow, RowDelivery delivery) override;
    Result<bool> hasTable(const QString& name) override;
    Status begin(TransactionKind kind) override;
    Status commit() override;
    void rollback() override;
    void interrupt() override;
    Engine engine() const override { return Engine::Postgres; }
    Result<std::vector<QString>> takeNotifications() override;
    std::uint64_t session() const override { return session_; }

private:
    Error errorOf(const PGresult* result, const QString& what) const;
    bool reconnect();
    // Runs a statement of the transaction's end, never sent again on a new session.
    Status endTransaction(const char* sql, const QString& what);
    // `onRow` null: a statement that returns no rows.
    Status run(const QString& sql, const SqlParams& params,
               const std::function<void(const SqlRow&)>* onRow, RowDelivery delivery, int* changed);
    Status runOnce(const QByteArray& sql, const BoundParams& bound,
                   const std::function<void(const SqlRow&)>* onRow, RowDelivery delivery,
                   int* changed, bool* connectionLost);

    PGconn* connection_;
    int busyTimeoutMs_;
    QStringList sessionSetup_;
    // Between begin() and its commit() or rollback().
    bool inTransaction_ = false;
    // The session the transaction ran in is gone, and its work with it.
    bool transactionLost_ = false;
    std::mutex cancelMutex_;
    PGcancel* cancel_ = nullptr;
    std::uint64_t session_ = 0;
};

Error PostgresConnection::errorOf(const PGresult* result, const QString& what) const {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char* message = result ? PQresultErrorMessage(result) : nullptr;
    QString detail = message && *message ? trimmed(message) : trimmed(PQerrorMessage(connection_));
    const StoreErrorKind kind =
        PQstatus(connection_) == CONNECTION_BAD ? StoreErrorKind::Unreachable : kindOfState(state);
    return storeError(kind, what + QStringLiteral(": ") + detail);
}

Status PostgresConnection::prepareSession() {
    // A row another desk is changing waits as long as the local engine waits for its lock.
    const QByteArray setting = "SET lock_timeout = " + QByteArray::number(busyTimeoutMs_);
    ResultGuard set{PQexec(connection_, setting.constData())};
    if (PQresultStatus(set.result) != PGRES_COMMAND_OK)
        return errorOf(set.result, QStringLiteral("ナレッジベースの設定"));
    for (const QString& statement : sessionSetup_) {
        ResultGuard done{PQexec(connection_, statement.toUtf8().constData())};
        const ExecStatusType status = PQresultStatus(done.result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            return errorOf(done.result, QStringLiteral("ナレッジベースの設定"));
    }
    std::lock_guard lock(cancelMutex_);
    if (cancel_)
        PQfreeCancel(cancel_);
    cancel_ = PQgetCancel(connection_);
    return success();
}

bool PostgresConnection::reconnect() {
    PQreset(connection_);
    ++session_;
    return PQstatus(connection_) == CONNECTION_OK && prepareSession().ok();
}

Result<std::vector<QString>> PostgresConnection::takeNotifications() {
    // Notifications that came with the results of earlier statements are kept by libpq; the
    // ones that came since are read from the socket without waiting.
    if (!PQconsumeInput(connection_) || PQstatus(connection_) == CONNECTION_BAD) {
        // A connection that broke meanwhile is made again by the next statement.
        return errorOf(nullptr, QStringLiteral("変更通知の受信"));
    }
    std::vector<QString> payloads;
    while (PGnotify* notification = PQnotifies(connection_)) {
        payloads.push_back(QString::fromUtf8(notification->extra));
        PQfreemem(notification);
    }
    return payloads;
}

Status PostgresConnection::runOnce(const QByteArray& sql, const BoundParams& bound,
                                   const std::function<void(const SqlRow&)>* onRow,
                                   RowDelivery delivery, int* changed, bool* connectionLost) {
    *connectionLost = false;
    if (!PQsendQueryParams(connection_, sql.constData(), bound.count(), nullptr, bound.values(),
                           nullptr, nullptr, 0)) {
        *connectionLost = PQstatus(connection_) == CONNECTION_BAD;
        return errorOf(nullptr, QStringLiteral("文の送信"));
    }
    // Streamed rows come one at a time, so a large result is never held twice; each costs a
    // result of its own, which for a few hundred thousand keys is most of the time.
    if (onRow && delivery == RowDelivery::Streamed)
        PQsetSingleRowMode(connection_);
    std::optional<Error> failure;
    while (PGresult* raw = PQgetResult(connection_)) {
        ResultGuard result{raw};
        switch (PQresultStatus(raw)) {
        case PGRES_SINGLE_TUPLE:
        case PGRES_TUPLES_OK:
            if (onRow && !failure)
                for (int row = 0; row < PQntuples(raw); ++row)
                    (*onRow)(PostgresRow(raw, row));
            break;
        case PGRES_COMMAND_OK:
            if (changed)
                *changed = std::atoi(PQcmdTuples(raw));
            break;
        default:
            if (!failure)
                failure = errorOf(raw, QStringLiteral("文の実行"));
            break;
        }
    }
    if (PQstatus(connection_) == CONNECTION_BAD) {
        *connectionLost = true;
        if (!failure)
            failure = errorOf(nullptr, QStringLiteral("文の実行"));
    }
    if (failure)
        return *failure;
    return success();
}

Status PostgresConnection::run(const QString& sql, const SqlParams& params,
                               const std::function<void(const SqlRow&)>* onRow,
                               RowDelivery delivery, int* changed) {
    if (transactionLost_)
        return lostTransaction();
    const QByteArray text = sql.toUtf8();
    const BoundParams bound(params);
    bool connectionLost = false;
    Status done = runOnce(text, bound, onRow, delivery, changed, &connectionLost);
    // A server that went away (restarted, a dropped network) gets one new connection. Inside a
    // transaction the work so far is gone with the old session: sent again on the new one, the
    // statement would run on its own, and the transaction's later statements and its commit
    // with it, so the transaction fails instead. A statement of its own is sent again.
    if (!done && connectionLost) {
        const bool back = reconnect();
        if (inTransaction_)
            transactionLost_ = true;
        else if (back)
            done = runOnce(text, bound, onRow, delivery, changed, &connectionLost);
    }
    return done;
}

Result<int> PostgresConnection::execute(const QString& sql, const SqlParams& params) {
    int changed = 0;
    Status done = run(sql, params, nullptr, RowDelivery::Streamed, &changed);
    if (!done)
        return done.error();
    return changed;
}

Status PostgresConnection::query(const QString& sql, const SqlParams& params,
                                 const std::function<void(const SqlRow&)>& onRow,
                                 RowDelivery delivery) {
    return run(sql, params, &onRow, delivery, nullptr);
}

Status PostgresConnection::begin(TransactionKind) {
    if (inTransaction_)
        return storeError(StoreErrorKind::Other,
                          QStringLiteral("トランザクションが既に始まっています"));
    // Nothing is lost when the connection breaks here, so BEGIN is sent again on a new one.
    Status begun = run(QStringLiteral("BEGIN"), {}, nullptr, RowDelivery::Streamed, nullptr);
    inTransaction_ = begun.ok();
    return begun;
}

Status PostgresConnection::endTransaction(const char* sql, const QString& what) {
    inTransaction_ = false;
    if (std::exchange(transactionLost_, false))
        return lostTransaction();
    // A transaction in which a statement failed answers COMMIT by rolling back.
    const bool failedWithin = PQtransactionStatus(connection_) == PQTRANS_INERROR;
    ResultGuard ended{PQexec(connection_, sql)};
    if (PQstatus(connection_) == CONNECTION_BAD) {
        // Whether a COMMIT took effect before the connection broke cannot be told; the next
        // statement finds a new session.
        Error lost = errorOf(ended.result, what);
        reconnect();
        return lost;
    }
    if (PQresultStatus(ended.result) != PGRES_COMMAND_OK)
        return errorOf(ended.result, what);
    if (failedWithin && std::strcmp(sql, "COMMIT") == 0)
        return storeError(StoreErrorKind::Other,
                          what + QStringLiteral(": トランザクションは取り消されました"));
    return success();
}

Status PostgresConnection::commit() {
    if (!inTransaction_)
        return storeError(StoreErrorKind::Other, QStringLiteral("トランザクションがありません"));
    return endTransaction("COMMIT", QStringLiteral("確定"));
}

void PostgresConnection::rollback() {
    if (inTransaction_)
        (void)endTransaction("ROLLBACK", QStringLiteral("取り消し"));
}

Result<bool> PostgresConnection::hasTable(const QString& name) {
    bool found = false;
    Status done = query(
        QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_tables "
                       "WHERE schemaname = current_schema() AND tablename = $1)"),
        SqlParams{name}, [&found](const SqlRow& row) { found = row.text(0) == QLatin1String("t"); },
        RowDelivery::Streamed);
    if (!done)
        return done.error();
    return found;
}

void PostgresConnection::interrupt() {
    std::lock_guard lock(cancelMutex_);
    if (!cancel_)
        return;
    char reason[256];
    PQcancel(cancel_, reason, sizeof reason);
}

} // namespace

Result<std::unique_ptr<SqlConnection>> openPostgres(const SqlDatabase::ServerOptions& options) {
    // Later keywords win over earlier ones: the administrator's own connect_timeout in the
    // connection text wins over our default, while the client encoding is always ours.
    const QByteArray timeout = QByteArray::number(options.connectTimeoutSeconds);
    const QByteArray connection = options.connection.toUtf8();
    const char* keywords[] = {"connect_timeout", "application_name", "dbname", "client_encoding",
                              nullptr};
    const char* values[] = {timeout.constData(), "kwib", connection.constData(), "UTF8", nullptr};
    if (const QString missing = postgresLibraryError(); !missing.isEmpty())
        return storeError(StoreErrorKind::Unreachable, missing);
    PGconn* raw = PQconnectdbParams(keywords, values, 1);
    if (!raw)
        return storeError(StoreErrorKind::Other, QStringLiteral("メモリが足りません"));
    if (PQstatus(raw) != CONNECTION_OK) {
        // libpq's text names the host and the reason, never the password.
        const QString reason = trimmed(PQerrorMessage(raw));
        const bool refused = reason.contains(QLatin1String("password authentication failed")) ||
                             reason.contains(QLatin1String("no password supplied")) ||
                             reason.contains(QLatin1String("no pg_hba.conf entry"));
        PQfinish(raw);
        return storeError(refused ? StoreErrorKind::Denied : StoreErrorKind::Unreachable,
                          QStringLiteral("接続: ") + reason);
    }
    auto opened =
        std::make_unique<PostgresConnection>(raw, options.busyTimeoutMs, options.sessionSetup);
    Status session = opened->prepareSession();
    if (!session)
        return session.error();
    return std::unique_ptr<SqlConnection>(std::move(opened));
}

} // namespace platform
