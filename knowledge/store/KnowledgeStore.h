#pragma once

#include "knowledge/Entry.h"
#include "knowledge/search/RankingIndex.h"
#include "knowledge/search/SearchResult.h"
#include "knowledge/search/SearchStatement.h"
#include "knowledge/store/OpenFailure.h"
#include "knowledge/store/StoreSettings.h"
#include "platform/store/SqlDatabase.h"
#include "platform/system/Result.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace knowledge {

struct StoreDialect;

// The knowledge base: the table T_Kwib in the encrypted file "Kwib.mdb". One connection is
// opened at start and kept until the knowledge window closes. The keyword search runs over an
// index of every entry's texts held in memory, built on first use and kept in step with the
// store's own edits and with what other connections change in the file.
class KnowledgeStore {
public:
    // Creates the file and the table when they are missing; a file that holds T_Kwib is never
    // changed. The error's code is an OpenFailure.
    static platform::Result<KnowledgeStore> open(const StoreSettings& settings);

    // A store not open (yet): it runs no statement, and closing or interrupting it does nothing.
    KnowledgeStore()
        : db_(nullptr) {}

    // A further connection to a knowledge base that exists already (the report window's
    // short-lived one): nothing is created, a missing file is a failure.
    static platform::Result<KnowledgeStore> connect(const StoreSettings& settings);

    // The keyword search over the index: the hits in ascending 連番. Builds the index first when
    // there is none yet, and reloads it first when another connection changed the file; a
    // failure to do so is the search's failure, never a result of the index as it was. On a
    // server: the keys of the hits, with the entries of the first `entriesRead` of them.
    platform::Result<SearchResult> search(const SearchInput& input,
                                          std::size_t entriesRead = HitsReadTogether);

    // The entries of these keys as stored now, in no particular order; an entry deleted since is
    // missing. (The local store's hits are read from its index; this reads the file.)
    platform::Result<std::vector<Entry>> entriesByKey(const std::vector<std::int64_t>& keys);

    // The index that ranks entries as answers to a report (StoreRanking.cpp), kept apart from
    // the search's: builds it, or brings it in step with the store. On the local file, as the
    // search index: reloaded when another connection changed the file (only new and changed
    // entries are split into terms again). On a server: the first call LISTENs to the table's
    // change notifications and reads every entry; later calls read again the entries the
    // notifications name; a new session (the connection broke and was made again) reads all.
    platform::Status prepareRanking();
    // The ranking as prepareRanking() left it; null before.
    std::shared_ptr<const RankingIndex> ranking() const { return ranking_; }
    // Which session of the connection prepareRanking() last saw (see SqlDatabase::session).
    std::uint64_t session() const { return db_.session(); }

    // Builds the index, or brings it in step with the file; what a search does first.
    platform::Status prepareIndex();

    // The search statement itself, each listed entry going to `onEntry` in its order.
    platform::Status search(const SqlStatement& statement,
                            const std::function<void(Entry&&)>& onEntry);
    // The same, with the statement built for the engine underneath.
    platform::Status search(const SearchInput& input, const std::function<void(Entry&&)>& onEntry);

    // What the administrator should know about the server's database, found when this
    // program made the table (an index that cannot serve Japanese keywords); usually empty.
    const QString& serverNotice() const { return serverNotice_; }

    // Copies every entry of `from` into this store with its key; the next new key comes after
    // the highest copied one. Refused when this store holds entries already.
    platform::Result<int> copyFrom(KnowledgeStore& from);

    // Stores a new entry and reads it back as the newest one. Without materials the new
    // entry's 資料 stays NULL.
    platform::Result<Entry> addEntry(const QString& question, const QString& answer,
                                     const std::optional<QString>& materials);

    // The number of entries changed: 0 when no entry has that key any more.
    platform::Result<int> rewriteEntry(std::int64_t key, const QString& question,
                                       const QString& answer, const QString& materials);
    platform::Result<int> deleteEntry(std::int64_t key);

    // An entry that this program stored through another connection: the index takes it in.
    void takeInEntry(const Entry& entry);

    // Stops what runs on another thread (a statement, building the index): the store is about
    // to close.
    void interrupt() {
        stopping_->store(true);
        db_.interrupt();
    }
    void close() { db_.close(); }

    // The index as the last search saw it; null before the first build.
    std::shared_ptr<const IndexSnapshot> index() const { return index_; }

private:
    friend class EntryImport;
    KnowledgeStore(platform::SqlDatabase db, SearchMatching matching)
        : db_(std::move(db))
        , matching_(matching) {}
    static platform::Result<KnowledgeStore> openOnServer(const StoreSettings& settings,
                                                         bool prepare);

    // A server's search: the keys of the hits in ascending 連番.
    platform::Result<std::vector<std::int64_t>> serverSearchKeys(const SearchInput& input);

    const StoreDialect& dialect() const;
    // The local file is searched through the index held here; a server has its own.
    bool hasIndex() const;
    platform::Result<std::int64_t> dataVersion();
    // Whether what was read from the file at `readAt` (nullopt: nothing, or not in step) must be
    // read again: another connection has changed the file since.
    platform::Result<bool> fileMovedOnSince(const std::optional<std::int64_t>& readAt);
    platform::Status loadIndex();
    // Takes an entry this program has just committed into the index.
    void indexEntry(const StoredTexts& texts);
    platform::Status loadRanking();
    platform::Status followServerChanges();

    platform::SqlDatabase db_;
    QString serverNotice_;
    SearchMatching matching_;
    // The server's table notifies its changes; without (a table made before, opened by a role
    // that may not add the triggers) the ranking reads every entry again now and then.
    bool serverChangeTrigger_ = true;
    // The local file's index; a server searches its own trigram index instead.
    std::shared_ptr<const IndexSnapshot> index_;
    // The file's data version the index was read at; nullopt while it is not in step.
    std::optional<std::int64_t> indexVersion_;
    std::unique_ptr<std::atomic<bool>> stopping_ = std::make_unique<std::atomic<bool>>(false);
    std::shared_ptr<const RankingIndex> ranking_;
    // Local: the file's data version the ranking was read at. Server: the session it listens in.
    std::optional<std::int64_t> rankingVersion_;
    std::optional<std::uint64_t> rankingSession_;
    std::chrono::steady_clock::time_point rankingLoaded_;
};

// Reads a row of `SELECT * FROM T_Kwib`, with NULL texts as empty texts.
Entry entryFromRow(const platform::SqlRow& row);

} // namespace knowledge
