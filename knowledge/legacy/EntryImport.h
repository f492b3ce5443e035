#pragma once

#include "knowledge/store/KnowledgeStore.h"
#include "platform/store/SqlTransaction.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace knowledge {

// An entry brought in from elsewhere, with its NULLs as they were: the program's own commands
// never store a NULL question or answer, but an old knowledge base may hold them.
struct ImportedEntry {
    std::int64_t 連番 = 0;
    std::optional<QString> 質問, 回答, 資料;

    friend bool operator==(const ImportedEntry&, const ImportedEntry&) = default;
};

// Writing many entries into a store in one transaction, for bringing an old knowledge base or a
// spreadsheet in, on either engine (journalInMemory and checkIntegrity are the local file's).
// Nothing is visible to other connections until commit(); rollback(), or the import going away
// before commit(), leaves the store as it was.
class EntryImport {
public:
    explicit EntryImport(KnowledgeStore& store)
        : db_(store.db_) {}

    // For a store file that nobody uses until it is complete (a conversion's new file): the
    // undo journal stays in memory, so the copy writes each page once and syncs the file once,
    // at commit. A crash meanwhile leaves only that file, which is never put in place.
    platform::Status journalInMemory();

    // How many entries one insert should carry on this store's engine.
    std::size_t batchRows() const;
    platform::Status begin();
    platform::Status commit();
    void rollback();

    // The highest 連番 in the table, or nothing when it is empty.
    platform::Result<std::optional<std::int64_t>> highestKey();

    // True when an entry has this 連番 (within the transaction: those inserted count).
    platform::Result<bool> holdsKey(std::int64_t key);

    // With `keepKey` the entry keeps its 連番; otherwise the store's autoincrement gives one.
    platform::Status insert(const ImportedEntry& entry, bool keepKey);
    // The same for many entries in one statement (at most the dialect's copyBatchRows), in their
    // order.
    platform::Status insert(std::span<const ImportedEntry> entries, bool keepKeys);

    // Makes every later new entry's 連番 greater than `key`, whatever the table holds.
    platform::Status keepNewKeysAbove(std::int64_t key);

    // PRAGMA integrity_check: the store's pages and indexes are whole.
    platform::Status checkIntegrity();

    // Every entry whose 連番 is greater than `afterKey`, in key order.
    platform::Status readEntriesAfter(std::int64_t afterKey,
                                      const std::function<void(const ImportedEntry&)>& onEntry);
    // Every entry in key order as the engine gives its row (連番, 質問, 回答, 資料), so a
    // caller that writes the texts out as UTF-8 need not convert them twice.
    platform::Status readRows(const std::function<void(const platform::SqlRow&)>& onRow);

private:
    platform::SqlDatabase& db_;
    std::optional<platform::SqlTransaction> transaction_;
};

} // namespace knowledge
