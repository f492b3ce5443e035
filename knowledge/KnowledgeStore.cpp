/*
 * Opens the knowledge base, on a server or in a local file, and runs the search, add, rewrite and
 * delete statements on it. open() may create the local file and its table, while the local path of
 * connect() needs an existing file and does not look for the table. Both move the opened
 * connection into a KnowledgeStore, and the later calls pick their SQL by that connection's
 * engine. Failures go back to the caller as results; nothing is shown to the user here.
 */
#include "KnowledgeStore.h"

#include "StoreDialect.h"

#include <QFile>
#include <QFileInfo>

using platform::Error;
using platform::Result;
using platform::Status;

namespace knowledge {

namespace {

// A file we created and could not finish holds nothing of the user's: remove it, so the next
// start does not take it for a broken knowledge base.
void removeUnfinishedFile(const QString& path) {
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
}

} // namespace

// Reads columns by position, so a statement whose rows end up here must select key, question,
// answer and materials in that order.
Entry entryFromRow(const platform::SqlRow& row) {
    return Entry{row.integer(0), row.text(1).value_or(QString()), row.text(2).value_or(QString()),
                 row.text(3).value_or(QString())};
}

Result<KnowledgeStore> KnowledgeStore::open(const StoreSettings& settings) {
    if (settings.onServer())
        return openOnServer(settings, true);
    const QString path = settings.path();
    // Taken before the open call, which may create the file: afterwards nothing would tell a new
    // file from the user's own, and only a new one may be removed on failure.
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

    // A file can open and still fail at the first read, so this error is sorted into Broken or
    // CannotOpen just as the one above.
    auto hasTable = db.hasTable(QStringLiteral("T_Kwib"));
    if (!hasTable) {
        const OpenFailure kind =
            platform::storeErrorKind(hasTable.error()) == platform::StoreErrorKind::Broken
                ? OpenFailure::Broken
                : OpenFailure::CannotOpen;
        return openFailure(kind, hasTable.error().message);
    }
    if (!hasTable.value()) {
        if (auto made = db.execute(dialectOf(db.engine()).createTable.front()); !made) {
            // The connection is closed before the file is removed, because Windows does not delete
            // a file that is still held open. A file that was there before stays, and the failure
            // is then CannotMakeTable instead of CannotCreate.
            db.close();
            if (!existed)
                removeUnfinishedFile(path);
            return openFailure(existed ? OpenFailure::CannotMakeTable : OpenFailure::CannotCreate,
                               made.error().message);
        }
    }
    return KnowledgeStore(std::move(db));
}

// Unlike open(), this reports failures as store error kinds, not as open failures. On a server
// each failure becomes Unreachable and keeps only its message.
Result<KnowledgeStore> KnowledgeStore::connect(const StoreSettings& settings) {
    if (settings.onServer()) {
        auto opened = openOnServer(settings, false);
        if (!opened)
            return platform::storeError(platform::StoreErrorKind::Unreachable,
                                        opened.error().message);
        return opened;
    }
    platform::SqlDatabase::OpenOptions options;
    options.path = settings.path();
    options.key = settings.password;
    options.busyTimeoutMs = settings.busyTimeoutMs;
    // Checked ahead of opening so that a missing file gets its own kind, NotFound, with the path
    // in the message.
    if (!QFileInfo::exists(options.path))
        return platform::storeError(platform::StoreErrorKind::NotFound,
                                    QStringLiteral("%1 が見つかりません").arg(settings.path()));
    auto opened = platform::SqlDatabase::open(options);
    if (!opened)
        return opened.error();
    return KnowledgeStore(std::move(opened).value());
}

// Rows are handed to onEntry one at a time as the query delivers them; no list is built here.
Status KnowledgeStore::search(const SqlStatement& statement,
                              const std::function<void(Entry&&)>& onEntry) {
    return db_.query(statement.text, statement.params,
                     [&](const platform::SqlRow& row) { onEntry(entryFromRow(row)); });
}

Status KnowledgeStore::search(const SearchInput& input,
                              const std::function<void(Entry&&)>& onEntry) {
    return search(buildSearchStatement(input, db_.engine()), onEntry);
}

Result<Entry> KnowledgeStore::addEntry(const QString& question, const QString& answer,
                                       const std::optional<QString>& materials) {
    const StoreDialect& dialect = dialectOf(db_.engine());
    const QString& insert =
        materials ? dialect.insertWithMaterials : dialect.insertWithoutMaterials;
    // The values must match the chosen insert: three with materials, two without. An empty but
    // present materials text still takes the three-value statement.
    const platform::SqlParams params = materials ? platform::SqlParams{question, answer, *materials}
                                                 : platform::SqlParams{question, answer};
    std::optional<Entry> added;
    const auto keep = [&](const platform::SqlRow& row) { added = entryFromRow(row); };
    if (dialect.insertReturnsEntry) {
        if (auto inserted = db_.query(insert, params, keep); !inserted)
            return inserted.error();
    } else {
        // Insert and read-back share one write transaction, so the newest entry read is the one
        // just inserted and not a row another program added in between.
        if (auto begun = db_.execute(dialect.beginWrite); !begun)
            return begun.error();
        // Ends the transaction after a failed step. The result of ROLLBACK is dropped so that the
        // caller sees the error that caused it.
        auto rollback = [this](Error error) -> Result<Entry> {
            (void)db_.execute(QStringLiteral("ROLLBACK"));
            return error;
        };
        if (auto inserted = db_.execute(insert, params); !inserted)
            return rollback(inserted.error());
        if (auto read = db_.query(dialect.newestEntry, {}, keep); !read)
            return rollback(read.error());
        if (auto committed = db_.execute(QStringLiteral("COMMIT")); !committed)
            return rollback(committed.error());
    }
    // The statements can succeed without delivering a row; there is then no key to return, so this
    // counts as a failure.
    if (!added)
        return platform::storeError(platform::StoreErrorKind::Other,
                                    QStringLiteral("追加した項目を読み出せません"));
    return *added;
}

Result<int> KnowledgeStore::rewriteEntry(std::int64_t key, const QString& question,
                                         const QString& answer, const QString& materials) {
    // The key comes last because the values are bound in the order of the statement's
    // placeholders: the three texts, then the key that picks the row.
    return db_.execute(dialectOf(db_.engine()).rewrite, {question, answer, materials, key});
}

Result<int> KnowledgeStore::deleteEntry(std::int64_t key) {
    return db_.execute(dialectOf(db_.engine()).remove, {key});
}

} // namespace knowledge
