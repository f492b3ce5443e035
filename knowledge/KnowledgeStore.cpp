#include "KnowledgeStore.h"

#include <QFile>
#include <QFileInfo>

using platform::Error;
using platform::Result;
using platform::Status;

namespace knowledge {

namespace {

const QString CreateTable = QStringLiteral(
    "CREATE TABLE T_Kwib (連番 INTEGER CONSTRAINT PrimaryKey PRIMARY KEY AUTOINCREMENT, "
    "質問 TEXT, 回答 TEXT, 資料 TEXT)");

Error openFailure(OpenFailure kind, const QString& detail) {
    return Error{static_cast<int>(kind), detail};
}

// A file we created and could not finish holds nothing of the user's: remove it, so the next
// start does not take it for a broken knowledge base.
void removeUnfinishedFile(const QString& path) {
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
}

} // namespace

Entry entryFromRow(const platform::SqlRow& row) {
    return Entry{row.integer(0), row.text(1).value_or(QString()), row.text(2).value_or(QString()),
                 row.text(3).value_or(QString())};
}

Result<KnowledgeStore> KnowledgeStore::open(const StoreSettings& settings) {
    const QString path = settings.path();
    const bool existed = QFileInfo::exists(path);
    platform::SqlDatabase::OpenOptions options;
    options.path = path;
    options.key = settings.password;
    options.busyTimeoutMs = settings.busyTimeoutMs;
    options.create = !existed;

    auto opened = platform::SqlDatabase::open(options);
    if (!opened) {
        const Error& error = opened.error();
        if (!existed) {
            removeUnfinishedFile(path);
            return openFailure(OpenFailure::CannotCreate, error.message);
        }
        if (platform::storeErrorKind(error) == platform::StoreErrorKind::Broken)
            return openFailure(OpenFailure::Broken, error.message);
        return openFailure(OpenFailure::CannotOpen, error.message);
    }
    platform::SqlDatabase db = std::move(opened).value();

    auto hasTable = db.hasTable(QStringLiteral("T_Kwib"));
    if (!hasTable) {
        const OpenFailure kind =
            platform::storeErrorKind(hasTable.error()) == platform::StoreErrorKind::Broken
                ? OpenFailure::Broken
                : OpenFailure::CannotOpen;
        return openFailure(kind, hasTable.error().message);
    }
    if (!hasTable.value()) {
        if (auto made = db.execute(CreateTable); !made) {
            db.close();
            if (!existed)
                removeUnfinishedFile(path);
            return openFailure(existed ? OpenFailure::CannotMakeTable : OpenFailure::CannotCreate,
                               made.error().message);
        }
    }
    return KnowledgeStore(std::move(db));
}

Result<KnowledgeStore> KnowledgeStore::connect(const StoreSettings& settings) {
    platform::SqlDatabase::OpenOptions options;
    options.path = settings.path();
    options.key = settings.password;
    options.busyTimeoutMs = settings.busyTimeoutMs;
    if (!QFileInfo::exists(options.path))
        return platform::storeError(platform::StoreErrorKind::NotFound,
                                    QStringLiteral("%1 が見つかりません").arg(settings.path()));
    auto opened = platform::SqlDatabase::open(options);
    if (!opened)
        return opened.error();
    return KnowledgeStore(std::move(opened).value());
}

Status KnowledgeStore::search(const SqlStatement& statement,
                              const std::function<void(Entry&&)>& onEntry) {
    return db_.query(statement.text, statement.params,
                     [&](const platform::SqlRow& row) { onEntry(entryFromRow(row)); });
}

Result<Entry> KnowledgeStore::addEntry(const QString& question, const QString& answer,
                                       const std::optional<QString>& materials) {
    // The new entry is read back as the one with the highest key; holding the write lock from
    // the insert to that read keeps another program's insert from coming in between.
    if (auto begun = db_.execute(QStringLiteral("BEGIN IMMEDIATE")); !begun)
        return begun.error();
    auto rollback = [this](Error error) -> Result<Entry> {
        (void)db_.execute(QStringLiteral("ROLLBACK"));
        return error;
    };

    auto inserted =
        materials
            ? db_.execute(QStringLiteral("INSERT INTO T_Kwib (質問,回答,資料) VALUES (?,?,?)"),
                          {question, answer, *materials})
            : db_.execute(QStringLiteral("INSERT INTO T_Kwib (質問,回答) VALUES (?,?)"),
                          {question, answer});
    if (!inserted)
        return rollback(inserted.error());

    std::optional<Entry> newest;
    auto read = db_.query(QStringLiteral("SELECT * FROM T_Kwib ORDER BY 連番 DESC LIMIT 1"), {},
                          [&](const platform::SqlRow& row) { newest = entryFromRow(row); });
    if (!read)
        return rollback(read.error());
    if (auto committed = db_.execute(QStringLiteral("COMMIT")); !committed)
        return rollback(committed.error());
    if (!newest)
        return platform::storeError(platform::StoreErrorKind::Other,
                                    QStringLiteral("追加した項目を読み出せません"));
    return *newest;
}

Result<int> KnowledgeStore::rewriteEntry(std::int64_t key, const QString& question,
                                         const QString& answer, const QString& materials) {
    return db_.execute(
        QStringLiteral("UPDATE T_Kwib SET 質問 = ?,回答 = ?,資料 = ? WHERE 連番 = ?"),
        {question, answer, materials, key});
}

Result<int> KnowledgeStore::deleteEntry(std::int64_t key) {
    return db_.execute(QStringLiteral("DELETE FROM T_Kwib WHERE 連番 = ?"), {key});
}

} // namespace knowledge
