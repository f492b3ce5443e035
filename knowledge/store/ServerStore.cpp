// The knowledge base on a PostgreSQL server.

#include "knowledge/store/KnowledgeStore.h"
#include "knowledge/store/StoreDialect.h"
#include "platform/store/SqlTransaction.h"

#include <algorithm>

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
    platform::SqlTransaction transaction(db, platform::TransactionKind::Write);
    if (!transaction.begun())
        return transaction.begun();
    for (const QString& statement : statements) {
        // The first statement takes a lock and returns a row; every step is run the same way.
        if (auto done = db.query(statement, {}, [](const platform::SqlRow&) {}); !done) {
            *failedStatement = statement;
            return done.error();
        }
    }
    return transaction.commit();
}

} // namespace

Result<KnowledgeStore> KnowledgeStore::openOnServer(const StoreSettings& settings, bool prepare) {
    platform::SqlDatabase::ServerOptions options;
    options.connection = settings.serverConnection;
    options.busyTimeoutMs = settings.busyTimeoutMs;
    options.sessionSetup = dialectOf(platform::Engine::Postgres).sessionSetup;
    auto opened = platform::SqlDatabase::openServer(options);
    if (!opened)
        return openFailure(OpenFailure::CannotConnect, opened.error().message);
    KnowledgeStore store(std::move(opened).value(), settings.matching);

    auto hasTable = store.db_.hasTable(QStringLiteral("T_Kwib"));
    if (!hasTable)
        return openFailure(OpenFailure::CannotConnect, hasTable.error().message);
    if (hasTable.value()) {
        bool hasTrigger = false;
        if (auto looked = store.db_.query(store.dialect().changeTriggerProbe, {},
                                          [&](const platform::SqlRow& row) {
                                              hasTrigger = row.text(0) == QLatin1String("t");
                                          });
            !looked)
            return openFailure(OpenFailure::CannotConnect, looked.error().message);
        store.serverChangeTrigger_ = hasTrigger;
        // A table made before the change notifications gets them from the first desk that may
        // add them.
        if (hasTrigger || !prepare)
            return store;
    } else if (!prepare) {
        return openFailure(OpenFailure::CannotPrepareServer,
                           QStringLiteral("表 T_Kwib がありません"));
    }

    // Making the table: every step leaves what another desk made meanwhile as it is.
    QString failed;
    const StoreDialect& dialect = store.dialect();
    if (auto made = runInTransaction(store.db_, dialect.createTable, &failed); !made) {
        if (platform::storeErrorKind(made.error()) == StoreErrorKind::Unreachable)
            return openFailure(OpenFailure::CannotConnect, made.error().message);
        if (hasTable.value()) {
            // A table made before the change notifications, by a role that may not add them.
            store.serverNotice_ = ChangeTriggerNotice;
            return store;
        }
        return openFailure(OpenFailure::CannotPrepareServer,
                           whatStepNeeds(failed) + QLatin1Char('\n') + made.error().message);
    }
    store.serverChangeTrigger_ = true;
    bool japaneseIndexed = false;
    (void)store.db_.query(dialect.japaneseTrigramProbe, {}, [&](const platform::SqlRow& row) {
        japaneseIndexed = row.text(0) == QLatin1String("t");
    });
    if (!japaneseIndexed)
        store.serverNotice_ = JapaneseIndexNotice;
    return store;
}

Result<std::vector<std::int64_t>> KnowledgeStore::serverSearchKeys(const SearchInput& input) {
    const SqlStatement statement = buildServerKeyListing(input, matching_);
    std::vector<std::int64_t> keys;
    // The settings that let the server share a common keyword's rows among its workers hold
    // for this statement only: reading a few entries by key is best done by one process.
    platform::SqlTransaction transaction(db_, platform::TransactionKind::Read);
    if (!transaction.begun())
        return transaction.begun().error();
    if (auto set = db_.query(dialect().searchSettingsFor(trigramIndexServes(statement, matching_)),
                             {}, [](const platform::SqlRow&) {});
        !set)
        return set.error();
    if (auto searched = db_.query(
            statement.text, statement.params,
            [&](const platform::SqlRow& row) { keys.push_back(row.integer(0)); },
            platform::RowDelivery::Whole);
        !searched)
        return searched.error();
    if (auto committed = transaction.commit(); !committed)
        return committed.error();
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
                    dialect().entryByKey, {key},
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
            dialect().entriesByKey, {array},
            [&](const platform::SqlRow& row) { entries.push_back(entryFromRow(row)); },
            platform::RowDelivery::Whole);
        !read)
        return read.error();
    return entries;
}

} // namespace knowledge
