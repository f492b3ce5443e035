// Copying a knowledge base between two stores, of the same engine or not.

#include "knowledge/store/KnowledgeStore.h"
#include "knowledge/store/StoreDialect.h"
#include "platform/store/SqlTransaction.h"

using platform::Error;
using platform::Result;
using platform::Status;
using platform::StoreErrorKind;

namespace knowledge {

Result<int> KnowledgeStore::copyFrom(KnowledgeStore& from) {
    const StoreDialect& source = dialectOf(from.db_.engine());
    const StoreDialect& target = dialectOf(db_.engine());
    bool targetHoldsEntries = false;
    if (auto looked = db_.query(target.anyEntry, {},
                                [&](const platform::SqlRow&) { targetHoldsEntries = true; });
        !looked)
        return looked.error();
    if (targetHoldsEntries)
        return platform::storeError(
            StoreErrorKind::Other,
            QStringLiteral("コピー先のナレッジベースには既に項目があります"));

    std::int64_t highest = 0;
    if (auto read = from.db_.query(source.highestKeyEver, {},
                                   [&](const platform::SqlRow& row) { highest = row.integer(0); });
        !read)
        return read.error();

    platform::SqlTransaction transaction(db_, platform::TransactionKind::Write);
    if (!transaction.begun())
        return transaction.begun().error();
    // Without the right to set the index aside (a role that does not own the table) the rows
    // go in with the index in place.
    bool setAside = false;
    if (!target.beforeBulkCopy.isEmpty()) {
        if (auto saved = db_.execute(QStringLiteral("SAVEPOINT bulk_copy")); !saved)
            return saved.error();
        setAside = true;
        for (const QString& statement : target.beforeBulkCopy)
            setAside = setAside && db_.execute(statement);
        if (!setAside) {
            if (auto back = db_.execute(QStringLiteral("ROLLBACK TO SAVEPOINT bulk_copy")); !back)
                return back.error();
        }
    }

    int copied = 0;
    std::optional<Error> failure;
    std::vector<platform::SqlParam> batch;
    const auto insertBatch = [&] {
        const std::size_t rows = batch.size() / 4;
        if (rows == 0 || failure)
            return;
        if (auto inserted = db_.execute(target.insertWithKeyRows(rows), batch); !inserted)
            failure = inserted.error();
        else
            copied += static_cast<int>(rows);
        batch.clear();
    };
    // Rows are written as they are read, a batch at a time, so memory holds a few entries and
    // each statement carries many.
    Status read = from.db_.query(source.allEntries, {}, [&](const platform::SqlRow& row) {
        if (failure)
            return;
        const auto text = [&row](int column) -> platform::SqlParam {
            if (auto value = row.text(column))
                return *value;
            return nullptr;
        };
        batch.insert(batch.end(), {row.integer(0), text(1), text(2), text(3)});
        if (batch.size() / 4 == target.copyBatchRows)
            insertBatch();
    });
    if (!read)
        return read.error();
    insertBatch();
    if (failure)
        return *failure;
    if (auto kept = db_.query(target.keepKeysAbove, {highest}, [](const platform::SqlRow&) {});
        !kept)
        return kept.error();
    for (const QString& statement : setAside ? target.afterBulkCopy : QStringList()) {
        if (auto done = db_.execute(statement); !done)
            return done.error();
    }
    if (auto committed = transaction.commit(); !committed)
        return committed.error();
    return copied;
}

} // namespace knowledge
