#include "knowledge/legacy/EntryImport.h"

#include "platform/store/StoreError.h"

#include <QStringList>

using platform::Result;
using platform::Status;

namespace knowledge {

namespace {

platform::SqlParam param(const std::optional<QString>& text) {
    if (text)
        return *text;
    return nullptr;
}

Status done(const Result<int>& executed) {
    if (!executed)
        return executed.error();
    return platform::success();
}

} // namespace

Status EntryImport::journalInMemory() {
    return done(db_.execute(QStringLiteral("PRAGMA journal_mode = MEMORY")));
}

Status EntryImport::begin() {
    transaction_.emplace(db_, platform::TransactionKind::Write);
    return transaction_->begun();
}

Status EntryImport::commit() {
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
    auto read = db_.query(QStringLiteral("SELECT max(連番) FROM T_Kwib"), {},
                          [&](const platform::SqlRow& row) {
                              if (!row.isNull(0))
                                  highest = row.integer(0);
                          });
    if (!read)
        return read.error();
    return highest;
}

Status EntryImport::insert(const ImportedEntry& entry, bool keepKey) {
    if (keepKey)
        return done(
            db_.execute(QStringLiteral("INSERT INTO T_Kwib (連番,質問,回答,資料) VALUES (?,?,?,?)"),
                        {entry.連番, param(entry.質問), param(entry.回答), param(entry.資料)}));
    return done(db_.execute(QStringLiteral("INSERT INTO T_Kwib (質問,回答,資料) VALUES (?,?,?)"),
                            {param(entry.質問), param(entry.回答), param(entry.資料)}));
}

Status EntryImport::keepNewKeysAbove(std::int64_t key) {
    // AUTOINCREMENT hands out one more than the larger of the table's highest key and the
    // sequence it records for the table (a row that inserting with a key keeps up to date), so
    // raising the sequence is enough.
    auto raised = db_.execute(
        QStringLiteral("UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = 'T_Kwib'"),
        {key});
    if (!raised)
        return raised.error();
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
    if (problems != QStringList{QStringLiteral("ok")})
        return platform::storeError(platform::StoreErrorKind::Other,
                                    QStringLiteral("整合性の検査で問題が見つかりました: ") +
                                        problems.join(QStringLiteral("; ")));
    return platform::success();
}

Status EntryImport::readEntriesAfter(std::int64_t afterKey,
                                     const std::function<void(const ImportedEntry&)>& onEntry) {
    return db_.query(
        QStringLiteral("SELECT 連番,質問,回答,資料 FROM T_Kwib WHERE 連番 > ? ORDER BY 連番"),
        {afterKey}, [&](const platform::SqlRow& row) {
            onEntry(ImportedEntry{row.integer(0), row.text(1), row.text(2), row.text(3)});
        });
}

} // namespace knowledge
