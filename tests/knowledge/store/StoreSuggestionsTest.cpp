// Answer suggestions over a local store: kept in step with this program's edits and another
// process's, never naming a deleted entry, and safe to ask from several threads at once.
#include "knowledge/store/StoreSuggestions.h"

#include "StoreFixture.h"
#include "platform/store/StoreError.h"

#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

using namespace knowledge;
using namespace testsupport;

namespace {

// Checks that StoreSuggestions answers from what the local file holds now, whoever changed it.
// Tests create the file with KnowledgeStore::open() and build a StoreSuggestions from the same
// settings; edits then come through the store or a child process. Nothing tells the suggestions
// about an edit, so the next suggest() has to notice it by itself. suggestedKeys() reduces an
// answer to its keys, best match first.
std::vector<std::int64_t> suggestedKeys(StoreSuggestions& suggestions, const QString& report) {
    auto found = suggestions.suggest(report, 5);
    EXPECT_TRUE(found) << found.error().message.toStdString();
    std::vector<std::int64_t> keys;
    if (found)
        for (const Suggestion& suggestion : found.value())
            keys.push_back(suggestion.key);
    return keys;
}

// Used to show that a key is absent, since other entries may still be suggested for the same
// report.
bool contains(const std::vector<std::int64_t>& keys, std::int64_t key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

} // namespace

TEST(StoreSuggestions, FollowThisProgramsAddsRewritesAndDeletesAtOnce) {
    TestFolder folder;
    const auto settings = storeSettingsIn(folder.path());
    auto store = KnowledgeStore::open(settings);
    ASSERT_TRUE(store);
    // In a fresh file this entry gets key 1 and the next one key 2, which the checks below rely
    // on. The second line is there to show that firstLine stops at the line break.
    ASSERT_TRUE(store->addEntry(QStringLiteral("プリンターがオフライン\r\n二行目"),
                                QStringLiteral("電源を確認"), std::nullopt));
    ASSERT_TRUE(store->addEntry(QStringLiteral("紙詰まり"), QStringLiteral("カバーを開ける"),
                                std::nullopt));
    StoreSuggestions suggestions(settings);
    ASSERT_TRUE(suggestions.prepare());

    // Half-width katakana in the report must match the full-width text stored, and the extra
    // ending must not prevent it.
    auto found = suggestions.suggest(QStringLiteral("ﾌﾟﾘﾝﾀｰがｵﾌﾗｲﾝです"), 5);
    ASSERT_TRUE(found);
    ASSERT_EQ(found.value().size(), 1U);
    EXPECT_EQ(found.value()[0].key, 1);
    EXPECT_EQ(found.value()[0].firstLine, QStringLiteral("プリンターがオフライン"));
    EXPECT_GT(found.value()[0].score, 0);

    auto added =
        store->addEntry(QStringLiteral("トナーの注文"), QStringLiteral("備品申請"), std::nullopt);
    ASSERT_TRUE(added);
    EXPECT_EQ(suggestedKeys(suggestions, QStringLiteral("トナーを注文したい")).front(), added->連番)
        << "a new entry is suggested at once";

    ASSERT_TRUE(store->rewriteEntry(2, QStringLiteral("スキャナーが動かない"),
                                    QStringLiteral("再起動"), {}));
    // The rewrite keeps key 2 but replaces its words, so the old ones must no longer lead to it.
    EXPECT_FALSE(contains(suggestedKeys(suggestions, QStringLiteral("紙詰まり")), 2));
    EXPECT_EQ(suggestedKeys(suggestions, QStringLiteral("スキャナー")).front(), 2);

    auto entry = suggestions.entry(2);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->回答, QStringLiteral("再起動"));
    ASSERT_TRUE(store->deleteEntry(1));
    EXPECT_FALSE(contains(suggestedKeys(suggestions, QStringLiteral("プリンターがオフライン")), 1))
        << "a deleted entry is never suggested";
    // Asking for a deleted entry by key fails with NotFound, so a caller still holding an old
    // suggestion can tell that it is gone.
    auto gone = suggestions.entry(1);
    ASSERT_FALSE(gone);
    EXPECT_EQ(platform::storeErrorKind(gone.error()), platform::StoreErrorKind::NotFound);
}

TEST(StoreSuggestions, FollowAnotherProcesssChanges) {
    TestFolder folder;
    const auto settings = storeSettingsIn(folder.path());
    // The store is a temporary, gone at the end of this statement; what stays is the file with its
    // table, ready for the raw insert.
    ASSERT_TRUE(KnowledgeStore::open(settings));
    {
        // The block closes this connection before suggestions are asked for and the child process
        // writes.
        auto db = rawConnection(settings);
        insertRaw(db, {{QStringLiteral("元の質問"), QStringLiteral("回答"), {}},
                       {QStringLiteral("消す項目"), QStringLiteral("回答"), {}}});
    }
    StoreSuggestions suggestions(settings);
    // prepare() is not called here: the first suggest() must load the entries itself.
    EXPECT_EQ(suggestedKeys(suggestions, QStringLiteral("元の質問")), std::vector<std::int64_t>{1});

    // The child ignores the key for an add. Its entry follows the two raw rows and so gets key 3.
    // The child is killed without closing its store, and the change must be seen all the same.
    changeFromAnotherProcess(folder.path(), QStringLiteral("add"), 0);
    EXPECT_EQ(suggestedKeys(suggestions, QStringLiteral("子の質問")).front(), 3);
    changeFromAnotherProcess(folder.path(), QStringLiteral("rewrite"), 1);
    EXPECT_EQ(suggestedKeys(suggestions, QStringLiteral("書き換えた質問")).front(), 1);
    EXPECT_FALSE(contains(suggestedKeys(suggestions, QStringLiteral("元の")), 1));
    changeFromAnotherProcess(folder.path(), QStringLiteral("delete"), 2);
    EXPECT_FALSE(contains(suggestedKeys(suggestions, QStringLiteral("消す項目")), 2));
}

TEST(StoreSuggestions, AMissingKnowledgeBaseIsAFailureAndAnEmptyOneSuggestsNothing) {
    TestFolder folder;
    const auto settings = storeSettingsIn(folder.path());
    // Building the object before the file exists is allowed; the failure comes from the first
    // suggest().
    StoreSuggestions missing(settings);
    auto failed = missing.suggest(QStringLiteral("プリンター"), 5);
    ASSERT_FALSE(failed);
    EXPECT_EQ(platform::storeErrorKind(failed.error()), platform::StoreErrorKind::NotFound);

    ASSERT_TRUE(KnowledgeStore::open(settings));
    StoreSuggestions empty(settings);
    auto none = empty.suggest(QStringLiteral("プリンター"), 5);
    // No entries is a success with an empty list, unlike the missing file above.
    ASSERT_TRUE(none);
    EXPECT_TRUE(none.value().empty());
}

TEST(StoreSuggestions, AnswerSeveralThreadsWhileTheWindowsStoreEdits) {
    TestFolder folder;
    const auto settings = storeSettingsIn(folder.path());
    auto store = KnowledgeStore::open(settings);
    ASSERT_TRUE(store);
    // Numbers run from 10 to 59, and the threads ask for 10 to 29, so each question has its entry
    // before any thread starts.
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(store->addEntry(QStringLiteral("項目%1 プリンター").arg(i + 10),
                                    QStringLiteral("回答"), std::nullopt));
    StoreSuggestions suggestions(settings);
    std::vector<QFuture<bool>> asked;
    // All four threads share one StoreSuggestions by reference, while the store is used by this
    // thread alone.
    for (int thread = 0; thread < 4; ++thread)
        asked.push_back(QtConcurrent::run([&suggestions] {
            for (int i = 0; i < 20; ++i) {
                auto found =
                    suggestions.suggest(QStringLiteral("プリンターの項目%1").arg(i + 10), 5);
                // Each thread returns its outcome as a bool, and the checks are made on the test's
                // own thread.
                if (!found || found.value().empty())
                    return false;
            }
            return true;
        }));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(store->addEntry(QStringLiteral("追加%1 プリンター").arg(i),
                                    QStringLiteral("回答"), std::nullopt));
    // result() waits for its thread, so all questions have been answered before the index is
    // inspected.
    for (auto& future : asked)
        EXPECT_TRUE(future.result());
    // The last adds may come after the last question, so the index is brought up to date before
    // counting: 50 entries at first plus 20 added make 70.
    ASSERT_TRUE(suggestions.prepare());
    EXPECT_EQ(suggestions.index()->size(), 70U);
}
