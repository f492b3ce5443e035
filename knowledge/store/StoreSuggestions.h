#pragma once

#include "knowledge/store/AnswerSuggestions.h"
#include "knowledge/store/KnowledgeStore.h"
#include "knowledge/store/StoreSettings.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace knowledge {

// The answer suggestions of the knowledge base that `settings` name, on either engine. It keeps
// a connection of its own (opened on first use), so that ranking never waits for a statement of
// the knowledge window's and the window's connection is never used by two threads; the ranking
// index it holds is kept in step through that connection (KnowledgeStore::prepareRanking), with
// this program's own edits and with other programs' alike. Every call may come from any thread;
// the statements take turns, the ranking itself runs outside that turn on the thread pool.
//
// How app/ makes it and hands it to the report window:
//     auto suggestions = std::make_shared<knowledge::StoreSuggestions>(settings.store);
//     // after the knowledge window's first paint, on a worker: (void)suggestions->prepare();
//     // from a worker of the report window: suggestions->suggest(件名 + "\r\n" + 本文, 5)
class StoreSuggestions final : public AnswerSuggestions {
public:
    explicit StoreSuggestions(StoreSettings settings);
    ~StoreSuggestions() override;
    StoreSuggestions(const StoreSuggestions&) = delete;
    StoreSuggestions& operator=(const StoreSuggestions&) = delete;

    // An entry that shares only terms most entries hold is not suggested. The report is
    // ranked on its first RankedReportCharacters characters. A deleted entry is never
    // suggested: each suggested entry is read from the store, which also gives its first line.
    // The first call waits for the ranking index to be built unless prepare() built it.
    platform::Result<std::vector<Suggestion>> suggest(const QString& reportText,
                                                      std::size_t limit) override;
    platform::Result<Entry> entry(std::int64_t key) override;

    // Opens the connection and builds the ranking index now, so that the first suggestion does
    // not wait for it: what app/ runs once the knowledge window is on the screen.
    platform::Status prepare();
    // Stops a statement or an index build of another thread: the program is closing.
    void interrupt();

    // The ranking index as the last call left it; null before the first.
    std::shared_ptr<const RankingIndex> index() const;

private:
    // Opens the connection if need be and brings the ranking in step; under mutex_.
    platform::Status prepareLocked();

    StoreSettings settings_;
    mutable std::mutex mutex_;
    std::optional<KnowledgeStore> store_;
    std::shared_ptr<const RankingIndex> index_;
    // interrupt() reaches the connection while another thread holds mutex_ for a statement.
    std::mutex interruptMutex_;
    KnowledgeStore* interruptible_ = nullptr;
    std::atomic<bool> closing_{false};
};

} // namespace knowledge
