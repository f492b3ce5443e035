#include "knowledge/legacy/EntryImport.h"

#include "knowledge/store/StoreDialect.h"
#include "platform/store/StoreError.h"

#include <QStringList>
#include <algorithm>

using platform::Result;
using platform::Status;

namespace knowledge {

namespace {

// An absent text becomes a null parameter and an empty text stays a text, so the two remain
// distinct in the store.
platform::SqlParam param(const std::optional<QString>& text) {
    if (text)
        return *text;
    return nullptr;
}

// Drops the row count of an executed statement and passes on its error.
Status done(const Result<int>& executed) {
    if (!executed)
        return executed.error();
    return platform::success();
}

} // namespace

Status EntryImport::journalInMemory() {
    return done(db_.execute(QStringLiteral("PRAGMA journal_mode = MEMORY")));
}

std::size_t EntryImport::batchRows() const {
    return dialectOf(db_.engine()).copyBatchRows;
}

Status EntryImport::begin() {
    // emplace() first destroys a transaction left from an earlier begin(). The new object stays in
    // place even if it could not begin, so the caller must look at the returned status.
    transaction_.emplace(db_, platform::TransactionKind::Write);
    return transaction_->begun();
}

Status EntryImport::commit() {
    // Committing without begin() is an error, whereas rollback() without it does nothing, so a
    // caller may roll back on whatever path it fails.
    if (!transaction_)
        return platform::storeError(platform::StoreErrorKind::Other,
                                    QStringLiteral("トランザクションがありません"));
    return transaction_->commit();
}

void EntryImport::rollback() {
    if (transaction_)
        transaction_->rollback();
}

Result<std::optional<std::int64_t>> EntryImport::highestKey() {
    std::optional<std::int64_t> highest;
    auto read = db_.query(dialectOf(db_.engine()).highestKey, {}, [&](const platform::SqlRow& row) {
        // A NULL in the row, or no row at all, leaves the result without a value, which keeps an
        // empty table apart from one whose highest key is 0.
        if (!row.isNull(0))
            highest = row.integer(0);
    });
    if (!read)
        return read.error();
    return highest;
}

Result<bool> EntryImport::holdsKey(std::int64_t key) {
    bool held = false;
    if (auto looked = db_.query(dialectOf(db_.engine()).entryWithKey, {key},
                                [&](const platform::SqlRow&) { held = true; });
        !looked)
        return looked.error();
    return held;
}

Status EntryImport::insert(const ImportedEntry& entry, bool keepKey) {
    return insert(std::span(&entry, 1), keepKey);
}

Status EntryImport::insert(std::span<const ImportedEntry> entries, bool keepKeys) {
    // No entries means no statement, as there would be no rows to put in it.
    if (entries.empty())
        return platform::success();
    platform::SqlParams params;
    // Room for the larger case: two entries need 8 parameters with their keys and 6 without.
    params.reserve(entries.size() * 4);
    for (const ImportedEntry& entry : entries) {
        // The values go in row by row, the key first when it is kept, and must match the order of
        // the placeholders in the statement chosen below.
        if (keepKeys)
            params.emplace_back(entry.連番);
        params.insert(params.end(), {param(entry.質問), param(entry.回答), param(entry.資料)});
    }
    // The statement for a batch of this size is the same for every full batch, so the engine
    // keeps it prepared.
    const StoreDialect& dialect = dialectOf(db_.engine());
    const QString statement =
        keepKeys ? dialect.insertWithKeyRows(entries.size()) : dialect.insertRows(entries.size());
    return done(db_.execute(statement, params));
}

Status EntryImport::keepNewKeysAbove(std::int64_t key) {
    if (db_.engine() == platform::Engine::Postgres) {
        // The identity's sequence is set, never lowered: a number it handed out before, to an
        // entry deleted since, is not handed out again.
        const StoreDialect& dialect = dialectOf(db_.engine());
        // The larger of the two numbers is set: with 120 handed out before and a `key` of 90 it
        // stays 120, with a `key` of 150 it becomes 150.
        std::int64_t highest = 0;
        if (auto read = db_.query(dialect.highestKeyEver, {},
                                  [&](const platform::SqlRow& row) { highest = row.integer(0); });
            !read)
            return read;
        return db_.query(dialect.keepKeysAbove, {std::max(highest, key)},
                         [](const platform::SqlRow&) {});
    }
    // AUTOINCREMENT hands out one more than the larger of the table's highest key and the
    // sequence it records for the table (a row that inserting with a key keeps up to date), so
    // raising the sequence is enough.
    auto raised = db_.execute(
        QStringLiteral("UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = 'T_Kwib'"),
        {key});
    if (!raised)
        return raised.error();
    // No changed row means that the sequence table has no row for T_Kwib yet. Only then is one
    // added, because sqlite_sequence has no unique constraint and would accept a second row of
    // that name.
    if (raised.value() > 0)
        return platform::success();
    return done(db_.execute(
        QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES ('T_Kwib', ?)"), {key}));
}

Status EntryImport::checkIntegrity() {
    QStringList problems;
    auto checked =
        db_.query(QStringLiteral("PRAGMA integrity_check"), {}, [&](const platform::SqlRow& row) {
            problems << row.text(0).value_or(QString());
        });
    if (!checked)
        return checked.error();
    // SQLite answers with the single row "ok" when it finds nothing, and with a row per problem
    // otherwise. Comparing the whole list also refuses an answer without rows.
    if (problems != QStringList{QStringLiteral("ok")})
        return platform::storeError(platform::StoreErrorKind::Other,
                                    QStringLiteral("整合性の検査で問題が見つかりました: ") +
                                        problems.join(QStringLiteral("; ")));
    return platform::success();
}

Status EntryImport::readEntriesAfter(std::int64_t afterKey,
                                     const std::function<void(const ImportedEntry&)>& onEntry) {
    return db_.query(
        dialectOf(db_.engine()).entriesAfter, {afterKey}, [&](const platform::SqlRow& row) {
            // The entry is a temporary that lives for this one call, so `onEntry` must copy what
            // it wants to keep. NULL texts arrive as absent values.
            onEntry(ImportedEntry{row.integer(0), row.text(1), row.text(2), row.text(3)});
        });
}

Status EntryImport::readRows(const std::function<void(const platform::SqlRow&)>& onRow) {
    return db_.query(dialectOf(db_.engine()).allEntries, {}, onRow);
}

} // namespace knowledge
