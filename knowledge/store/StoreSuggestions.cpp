/*
 * Suggests stored entries for a report text by ranking it against an index held in memory, then
 * reading the hits' first lines from the store. A suggestion passes through two turns under
 * mutex_: one brings the index in step, the other reads the entries, with the ranking between them
 * outside the lock. Closing uses a second mutex, so it can reach the connection while a statement
 * still holds the first.
 */
#include "knowledge/store/StoreSuggestions.h"

#include "platform/store/StoreError.h"

#include <unordered_map>

using platform::Result;
using platform::Status;

namespace knowledge {

namespace {

// Entries ranked beyond those asked for, to take the place of any deleted since the index was
// brought in step.
constexpr std::size_t Spares = 5;

QString firstLineOf(const QString& text) {
    // Stored breaks may be CR LF: "ab\r\ncd" is cut at 3 to "ab\r", and the trailing CR is then
    // dropped.
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    QString line = end < 0 ? text : text.left(end);
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

} // namespace

StoreSuggestions::StoreSuggestions(StoreSettings settings)
    : settings_(std::move(settings)) {}

StoreSuggestions::~StoreSuggestions() {
    // Must come before the lock: a running statement holds mutex_, and stopping it keeps this wait
    // short.
    interrupt();
    std::lock_guard lock(mutex_);
    if (store_)
        store_->close();
}

void StoreSuggestions::interrupt() {
    // Set before interruptible_ is looked at, so a connection being opened at this moment is
    // caught by the second closing_ check in prepareLocked.
    closing_ = true;
    std::lock_guard lock(interruptMutex_);
    if (interruptible_)
        interruptible_->interrupt();
}

std::shared_ptr<const RankingIndex> StoreSuggestions::index() const {
    std::lock_guard lock(mutex_);
    return index_;
}

Status StoreSuggestions::prepareLocked() {
    if (closing_)
        return platform::storeError(platform::StoreErrorKind::Interrupted,
                                    QStringLiteral("終了します"));
    if (!store_) {
        auto connected = KnowledgeStore::connect(settings_);
        if (!connected)
            return connected.error();
        std::lock_guard lock(interruptMutex_);
        store_ = std::move(connected).value();
        interruptible_ = &*store_;
        if (closing_)
            store_->interrupt();
    }
    auto prepared = store_->prepareRanking();
    // Taken over even when preparing failed, so index_ matches whatever the store now holds.
    index_ = store_->ranking();
    return prepared;
}

Status StoreSuggestions::prepare() {
    std::lock_guard lock(mutex_);
    return prepareLocked();
}

Result<std::vector<Suggestion>> StoreSuggestions::suggest(const QString& reportText,
                                                          std::size_t limit) {
    std::shared_ptr<const RankingIndex> index;
    {
        std::lock_guard lock(mutex_);
        if (auto prepared = prepareLocked(); !prepared)
            return prepared.error();
        // The shared pointer keeps this index alive while another call replaces index_.
        index = index_;
    }
    std::vector<Suggestion> suggestions;
    if (limit == 0 || !index)
        return suggestions;
    const std::vector<RankedEntry> ranked = index->rank(reportText, limit + Spares);
    if (ranked.empty())
        return suggestions;
    std::vector<std::int64_t> keys;
    keys.reserve(ranked.size());
    for (const RankedEntry& entry : ranked)
        keys.push_back(entry.key);
    // Entries come back in no particular order, so they are looked up by key and listed in ranking
    // order below.
    std::unordered_map<std::int64_t, QString> firstLines;
    {
        std::lock_guard lock(mutex_);
        auto entries = store_->entriesByKey(keys);
        if (!entries)
            return entries.error();
        for (const Entry& entry : entries.value())
            firstLines.emplace(entry.連番, firstLineOf(entry.質問));
    }
    for (const RankedEntry& entry : ranked) {
        const auto found = firstLines.find(entry.key);
        // Deleted since the ranking; a spare moves up. With limit 5, ten are ranked, so five may
        // be missing.
        if (found == firstLines.end())
            continue;
        suggestions.push_back(Suggestion{entry.key, entry.score, found->second});
        if (suggestions.size() == limit)
            break;
    }
    return suggestions;
}

Result<Entry> StoreSuggestions::entry(std::int64_t key) {
    std::lock_guard lock(mutex_);
    // Reading by key needs only the connection, not a ranking in step.
    if (!store_) {
        if (auto prepared = prepareLocked(); !prepared)
            return prepared.error();
    }
    auto entries = store_->entriesByKey({key});
    if (!entries)
        return entries.error();
    if (entries.value().empty())
        return platform::storeError(platform::StoreErrorKind::NotFound,
                                    QStringLiteral("№%1 は削除されています").arg(key));
    return std::move(entries.value().front());
}

} // namespace knowledge
