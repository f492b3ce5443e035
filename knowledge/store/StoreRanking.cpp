// The answer ranking's index, kept in step with the store (KnowledgeStore::prepareRanking).

#include "knowledge/store/KnowledgeStore.h"
#include "knowledge/store/StoreDialect.h"
#include "platform/system/FreedMemory.h"

#include <algorithm>

using platform::Status;

namespace knowledge {

namespace {

// A server table without change notifications is read again after this long.
constexpr auto UnnotifiedReload = std::chrono::minutes(1);

std::string_view view(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace

Status KnowledgeStore::loadRanking() {
    rankingVersion_.reset();
    const bool local = hasIndex();
    // One read transaction on the local file: the version read first belongs to the rows read
    // after it.
    if (local) {
        if (auto begun = db_.execute(QStringLiteral("BEGIN")); !begun)
            return begun.error();
    }
    auto endRead = [this, local](Status status) {
        if (local)
            (void)db_.execute(QStringLiteral("COMMIT"));
        return status;
    };
    std::optional<std::int64_t> version;
    if (local) {
        auto read = dataVersion();
        if (!read)
            return endRead(read.error());
        version = read.value();
    }
    RankingLoader loader(matching_, ranking_);
    auto read =
        db_.query(dialectOf(db_.engine()).rankingRows, {}, [&](const platform::SqlRow& row) {
            if (stopping_->load())
                db_.interrupt();
            loader.add(row.integer(0), row.utf8(1), row.utf8(2));
        });
    if (!read)
        return endRead(read.error());
    ranking_ = loader.finish();
    rankingVersion_ = version;
    rankingLoaded_ = std::chrono::steady_clock::now();
    // What the splitting freed on the pool's threads would otherwise stay with the process: at
    // 100,000 entries three times the texts' size, where the index holds half of it.
    platform::returnFreedMemory();
    return endRead(platform::success());
}

Status KnowledgeStore::prepareRanking() {
    if (hasIndex()) {
        auto moved = fileMovedOnSince(ranking_ ? rankingVersion_ : std::nullopt);
        if (!moved)
            return moved.error();
        return moved.value() ? loadRanking() : platform::success();
    }
    return followServerChanges();
}

Status KnowledgeStore::followServerChanges() {
    const auto startListening = [this]() -> Status {
        rankingSession_.reset();
        // Listening starts before the rows are read, so that a change committed while they are
        // read is read again afterwards rather than missed.
        if (auto listened = db_.execute(dialectOf(db_.engine()).listenForChanges); !listened)
            return listened.error();
        const std::uint64_t session = db_.session();
        if (auto loaded = loadRanking(); !loaded)
            return loaded.error();
        // Notifications of what the rows already held are read once more, which does no harm.
        rankingSession_ = session;
        return platform::success();
    };
    if (!ranking_ || !rankingSession_ || *rankingSession_ != db_.session())
        return startListening();

    auto notes = db_.takeNotifications();
    // A connection the server ended can look fine until it is used: one round trip shows it
    // (and makes it again, in a new session, which then listens and reads all).
    if (notes) {
        if (auto alive = db_.execute(QStringLiteral("SELECT 1")); !alive)
            return alive.error();
    }
    if (!notes || db_.session() != *rankingSession_)
        return startListening();
    if (!serverChangeTrigger_) {
        if (std::chrono::steady_clock::now() - rankingLoaded_ >= UnnotifiedReload)
            return loadRanking();
        return platform::success();
    }
    std::vector<std::int64_t> keys;
    for (const QString& payload : notes.value()) {
        if (payload == QLatin1String("*"))
            return loadRanking();
        for (const QStringView word : QStringView(payload).split(QLatin1Char(','))) {
            bool ok = false;
            const std::int64_t key = word.toLongLong(&ok);
            if (ok)
                keys.push_back(key);
        }
    }
    if (keys.empty())
        return platform::success();
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // Many entries at once (a copy, an import) are read faster as a whole.
    if (keys.size() > RankingIndex::BlockSize)
        return loadRanking();
    auto entries = entriesByKey(keys);
    if (!entries)
        return entries.error();
    std::shared_ptr<const RankingIndex> ranking = ranking_;
    std::vector<std::int64_t> gone = keys;
    for (const Entry& entry : entries.value()) {
        gone.erase(std::remove(gone.begin(), gone.end(), entry.連番), gone.end());
        const QByteArray question = entry.質問.toUtf8(), answer = entry.回答.toUtf8();
        ranking = ranking->withEntry(
            rankingDocument(entry.連番, view(question), view(answer), matching_));
    }
    for (const std::int64_t key : gone)
        ranking = ranking->without(key);
    ranking_ = std::move(ranking);
    return platform::success();
}

} // namespace knowledge
