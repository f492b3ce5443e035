// The knowledge base on a PostgreSQL server.

#include "knowledge/store/KnowledgeStore.h"
#include "knowledge/store/StoreDialect.h"

#include <algorithm>

using platform::Error;
using platform::Result;
using platform::Status;
using platform::StoreErrorKind;

namespace knowledge {

namespace {

// What each step of making the table needs, for the administrator's stop message.
QString whatStepNeeds(const QString& statement) {
    if (statement.contains(QLatin1String("EXTENSION")))
        return QStringLiteral(
            "拡張 pg_trgm を作れません。データベースの所有者で接続するか、管理者が "
            "CREATE EXTENSION pg_trgm を実行してください。");
    if (statement.contains(QLatin1String("FUNCTION")) || statement.contains(QLatin1String("INDEX")))
        return QStringLiteral(
            "検索用の関数と索引を作れません。スキーマに CREATE の権限が必要です。");
    return QStringLiteral("表 T_Kwib を作れません。このロールにはスキーマに CREATE の権限が必要です"
                          "（データベースの所有者にしてください）。");
}

// A table made before the folded text column, by a role that may not add it now.
const QString FoldedColumnNotice = QStringLiteral(
    "表 T_Kwib に検索用の列 (検索文) を加えられませんでした。検索は正しく動きますが、件数が多いと"
    "遅くなります。表の所有者のロールで一度 Kwib を起動すると加わります。");

// A table made before the change notifications, by a role that may not add them now.
const QString ChangeTriggerNotice = QStringLiteral(
    "表 T_Kwib に変更通知のトリガーを加えられませんでした。回答候補は他の端末の変更を 1 分ごとの"
    "読み直しで取り込みます。表の所有者のロールで一度 Kwib を起動すると加わります。");

// A database whose character classification is C gives no trigrams for Japanese text, so the
// index cannot serve a Japanese keyword (searches still work, by reading every row).
const QString JapaneseIndexNotice = QStringLiteral(
    "このデータベースの文字分類 (LC_CTYPE) では、日本語のキーワードに検索用の索引が使えません。"
    "検索は正しく動きますが、件数が多いと遅くなります。エンコーディング UTF8、LC_CTYPE "
    "C.UTF-8 などでデータベースを作り直し、kwib --copy-store で移してください。");

Status runInTransaction(platform::SqlDatabase& db, const QStringList& statements,
                        QString* failedStatement) {
    if (auto begun = db.execute(QStringLiteral("BEGIN")); !begun)
        return begun.error();
    for (const QString& statement : statements) {
        // The first statement takes a lock and returns a row; every step is run the same way.
        if (auto done = db.query(statement, {}, [](const platform::SqlRow&) {}); !done) {
            (void)db.execute(QStringLiteral("ROLLBACK"));
            *failedStatement = statement;
            return done.error();
        }
    }
    if (auto committed = db.execute(QStringLiteral("COMMIT")); !committed)
        return committed.error();
    return platform::success();
}

} // namespace

Result<KnowledgeStore> KnowledgeStore::openOnServer(const StoreSettings& settings, bool prepare) {
    platform::SqlDatabase::ServerOptions options;
    options.connection = settings.serverConnection;
    options.busyTimeoutMs = settings.busyTimeoutMs;
    auto opened = platform::SqlDatabase::openServer(options);
    if (!opened)
        return openFailure(OpenFailure::CannotConnect, opened.error().message);
    KnowledgeStore store(std::move(opened).value(), settings.matching);

    auto hasTable = store.db_.hasTable(QStringLiteral("T_Kwib"));
    if (!hasTable)
        return openFailure(OpenFailure::CannotConnect, hasTable.error().message);
    bool hasColumn = false, hasTrigger = false;
    if (hasTable.value()) {
        for (const auto& [query, found] : {std::pair{serverFoldedColumnQuery(), &hasColumn},
                                           std::pair{serverChangeTriggerQuery(), &hasTrigger}}) {
            if (auto looked = store.db_.query(query, {},
                                              [found = found](const platform::SqlRow& row) {
                                                  *found = row.text(0) == QLatin1String("t");
                                              });
                !looked)
                return openFailure(OpenFailure::CannotConnect, looked.error().message);
        }
        store.serverChangeTrigger_ = hasTrigger;
        if ((hasColumn && hasTrigger) || !prepare) {
            store.serverFoldedColumn_ = hasColumn;
            return store;
        }
    } else if (!prepare) {
        return openFailure(OpenFailure::CannotPrepareServer,
                           QStringLiteral("表 T_Kwib がありません"));
    }

    // Making the table, or bringing one made before the folded text column up to date: every
    // step leaves what is there already as it is.
    QString failed;
    const StoreDialect& dialect = dialectOf(platform::Engine::Postgres);
    if (auto made = runInTransaction(store.db_, dialect.createTable, &failed); !made) {
        if (platform::storeErrorKind(made.error()) == StoreErrorKind::Unreachable)
            return openFailure(OpenFailure::CannotConnect, made.error().message);
        if (hasTable.value()) {
            // A table made before the change notifications, by a role that may not add them now,
            // keeps the folded text it has.
            store.serverFoldedColumn_ = hasColumn;
            store.serverNotice_ = hasColumn ? ChangeTriggerNotice : FoldedColumnNotice;
            return store;
        }
        return openFailure(OpenFailure::CannotPrepareServer,
                           whatStepNeeds(failed) + QLatin1Char('\n') + made.error().message);
    }
    store.serverChangeTrigger_ = true;
    bool japaneseIndexed = false;
    (void)store.db_.query(
        QStringLiteral("SELECT coalesce(array_length(show_trgm('ネットワーク'), 1), 0) > 0"), {},
        [&](const platform::SqlRow& row) { japaneseIndexed = row.text(0) == QLatin1String("t"); });
    if (!japaneseIndexed)
        store.serverNotice_ = JapaneseIndexNotice;
    return store;
}

Result<std::vector<std::int64_t>> KnowledgeStore::serverSearchKeys(const SearchInput& input) {
    const ServerMatching matching = matching_ != SearchMatching::Folded ? ServerMatching::Exact
                                    : serverFoldedColumn_ ? ServerMatching::FoldedColumn
                                                          : ServerMatching::FoldedExpression;
    const SqlStatement statement = buildServerKeyListing(input, matching);
    std::vector<std::int64_t> keys;
    // The settings that let the server share a common keyword's rows among its workers hold
    // for this statement only: reading a few entries by key is best done by one process.
    if (auto begun = db_.execute(QStringLiteral("BEGIN")); !begun)
        return begun.error();
    auto rollback = [this](Error error) -> Result<std::vector<std::int64_t>> {
        (void)db_.execute(QStringLiteral("ROLLBACK"));
        return error;
    };
    if (auto set = db_.query(serverSearchSettings(trigramIndexServes(statement, matching)), {},
                             [](const platform::SqlRow&) {});
        !set)
        return rollback(set.error());
    if (auto searched = db_.query(
            statement.text, statement.params,
            [&](const platform::SqlRow& row) { keys.push_back(row.integer(0)); },
            platform::RowDelivery::Whole);
        !searched)
        return rollback(searched.error());
    if (auto committed = db_.execute(QStringLiteral("COMMIT")); !committed)
        return rollback(committed.error());
    // The server reads the rows in its own order (sorting them there would cost more than
    // sorting the keys here); a table filled in key order mostly comes in key order.
    if (!std::is_sorted(keys.begin(), keys.end()))
        std::sort(keys.begin(), keys.end());
    return keys;
}

Result<std::vector<Entry>> KnowledgeStore::entriesByKey(const std::vector<std::int64_t>& keys) {
    std::vector<Entry> entries;
    if (keys.empty())
        return entries;
    if (hasIndex()) {
        for (const std::int64_t key : keys) {
            if (auto read = db_.query(
                    localEntryByKey(), {key},
                    [&](const platform::SqlRow& row) { entries.push_back(entryFromRow(row)); });
                !read)
                return read.error();
        }
        return entries;
    }
    QString array = QStringLiteral("{");
    for (const std::int64_t key : keys) {
        if (array.size() > 1)
            array += QLatin1Char(',');
        array += QString::number(key);
    }
    array += QLatin1Char('}');
    entries.reserve(keys.size());
    if (auto read = db_.query(
            serverEntriesByKey(), {array},
            [&](const platform::SqlRow& row) { entries.push_back(entryFromRow(row)); },
            platform::RowDelivery::Whole);
        !read)
        return read.error();
    return entries;
}

} // namespace knowledge
