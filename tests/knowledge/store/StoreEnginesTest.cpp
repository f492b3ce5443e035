// What the knowledge base does the same on both engines: the local file and a PostgreSQL server
// that this test program starts itself. Each test runs once on each.
#include "ServerFixture.h"
#include "StoreFixture.h"
#include "knowledge/KnowledgeMessages.h"
#include "knowledge/store/KnowledgeStore.h"
#include "platform/store/SqlTransaction.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <thread>

using namespace knowledge;
using namespace testsupport;

namespace {

// Runs the same store tests against a local file and a PostgreSQL database, with the gtest
// parameter choosing the engine. SetUp() makes a fresh database when the server is chosen, and
// settings() then gives the matching StoreSettings, from which open() makes stores. otherProgram()
// is a separate raw connection to the same data, used to read stored NULLs or to hold a lock
// against the store. Where the engines differ, in placeholders, table quoting and how much a lock
// covers, the code branches on onServer().
enum class Engine { File, Server };

// Ends the generated test names, so each engine needs its own name, made only of letters, digits
// or underscores as gtest demands.
const char* nameOf(Engine engine) {
    return engine == Engine::File ? "File" : "Server";
}

// gtest finds this by argument-dependent lookup when it prints a parameter, so it must stay in the
// same namespace as Engine.
void PrintTo(Engine engine, std::ostream* os) {
    *os << nameOf(engine);
}

class StoreEngines : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        if (onServer()) {
            // A fatal failure in SetUp() makes gtest skip the test body, so no test runs against a
            // server that did not start.
            ASSERT_TRUE(server().started()) << server().startError().toStdString();
            connection_ = connectionTo(freshDatabase());
        }
    }

    bool onServer() const { return GetParam() == Engine::Server; }

    // Repeated calls within one test lead to the same knowledge base and differ only in the wait,
    // which lets a test open a patient and an impatient store side by side.
    StoreSettings settings(int busyTimeoutMs = 5000) const {
        return onServer() ? serverSettings(connection_, busyTimeoutMs)
                          : storeSettingsIn(folder_.path(), busyTimeoutMs);
    }

    // The check is EXPECT because ASSERT can only return from a void function. After a failure the
    // caller gets a default-constructed store and the test is already marked as failed.
    KnowledgeStore open(int busyTimeoutMs = 5000) {
        auto store = KnowledgeStore::open(settings(busyTimeoutMs));
        EXPECT_TRUE(store) << store.error().message.toStdString();
        return store ? std::move(store).value() : KnowledgeStore();
    }

    // Another program's own connection to the knowledge base, which waits for no lock.
    platform::SqlDatabase otherProgram() {
        if (!onServer())
            return rawConnection(settings());
        auto db = platform::SqlDatabase::openServer({connection_, 0, 10});
        EXPECT_TRUE(db) << db.error().message.toStdString();
        return db ? std::move(db).value() : platform::SqlDatabase(nullptr);
    }

    // The other program's transaction changes the entry and holds it until it ends: the file
    // is locked for writing as a whole, a server's table at that row.
    void changeInTransaction(platform::SqlTransaction& transaction, platform::SqlDatabase& other,
                             std::int64_t key) {
        // The caller owns the transaction, so the lock outlasts this helper. A failed ASSERT
        // leaves only the helper, not the calling test.
        ASSERT_TRUE(transaction.begun());
        // PostgreSQL folds unquoted names to lower case, so the mixed-case table name needs quotes
        // there; the placeholder differs too, $1 against ?.
        ASSERT_TRUE(other.execute(
            onServer() ? QStringLiteral("UPDATE \"T_Kwib\" SET 質問 = 'x' WHERE 連番 = $1")
                       : QStringLiteral("UPDATE T_Kwib SET 質問 = 'x' WHERE 連番 = ?"),
            {key}));
    }

    // For each entry in key order: whether its answer and its materials are NULL.
    std::vector<std::pair<bool, bool>> nullsStored() {
        auto db = otherProgram();
        std::vector<std::pair<bool, bool>> nulls;
        // CASE turns the NULL test into 1 or 0, so that row.integer() can read it alike from both
        // engines.
        EXPECT_TRUE(db.query(QStringLiteral("SELECT CASE WHEN 回答 IS NULL THEN 1 ELSE 0 END, CASE "
                                            "WHEN 資料 IS NULL THEN 1 ELSE 0 END FROM \"T_Kwib\" "
                                            "ORDER BY 連番"),
                             {}, [&](const platform::SqlRow& row) {
                                 nulls.emplace_back(row.integer(0) != 0, row.integer(1) != 0);
                             }));
        return nulls;
    }

    // keysOf() levels the two forms of a result, a server's keys and the local index's positions,
    // so tests can compare plain key lists.
    static std::vector<std::int64_t> listed(KnowledgeStore& store, const SearchInput& input) {
        auto found = store.search(input);
        EXPECT_TRUE(found) << found.error().message.toStdString();
        return found ? keysOf(found.value()) : std::vector<std::int64_t>{};
    }

    TestFolder folder_;
    // Set by SetUp() for the server only; it stays empty in the runs on a file.
    QString connection_;
};

} // namespace

TEST_P(StoreEngines, KeysOnlyIncreaseAndMissingMaterialsStayNull) {
    KnowledgeStore store = open();
    auto first = store.addEntry(QStringLiteral("一"), QString(), std::nullopt);
    // The apostrophe and the CRLF must come back unchanged from the store.
    auto second =
        store.addEntry(QStringLiteral("It's"), QStringLiteral("A\r\nB"), QStringLiteral("/a"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->連番, first->連番 + 1);
    EXPECT_EQ(second->質問, QStringLiteral("It's"));
    EXPECT_EQ(second->回答, QStringLiteral("A\r\nB"));
    EXPECT_EQ(second->資料, QStringLiteral("/a"));
    // Removing the newest entry is the telling case: with keys n and n+1, deleting n+1 leaves n as
    // the highest, and a key taken as highest plus one would be n+1 again.
    ASSERT_TRUE(store.deleteEntry(second->連番));
    auto third = store.addEntry(QStringLiteral("三"), QString(), std::nullopt);
    ASSERT_TRUE(third);
    EXPECT_GT(third->連番, second->連番) << "the deleted newest key is not reused";
    // Qt compares a null and an empty QString as equal, so this cannot tell NULL from empty text;
    // nullsStored() looks at the column itself.
    EXPECT_EQ(third->資料, QString());

    // Only the first and third entries remain. Each pair is answer, then materials.
    const std::vector<std::pair<bool, bool>> expected = {{false, true}, {false, true}};
    EXPECT_EQ(nullsStored(), expected)
        << "an empty answer is stored as the empty text, no materials as NULL";
}

TEST_P(StoreEngines, RewriteAndDeleteReportHowManyEntriesTheyChanged) {
    KnowledgeStore store = open();
    auto added = store.addEntry(QStringLiteral("Q"), QStringLiteral("A"), std::nullopt);
    ASSERT_TRUE(added);
    EXPECT_EQ(store
                  .rewriteEntry(added->連番, QStringLiteral("Q2"), QStringLiteral("A2"),
                                QStringLiteral("/m"))
                  .value(),
              1);
    EXPECT_EQ(store.deleteEntry(added->連番).value(), 1);
    // Finding no such entry is a success with a count of 0, not an error.
    EXPECT_EQ(store.rewriteEntry(added->連番, QStringLiteral("Q3"), QString(), QString()).value(),
              0)
        << "a rewrite of a deleted entry changes nothing";
    EXPECT_EQ(store.deleteEntry(added->連番).value(), 0);
}

TEST_P(StoreEngines, AnEntryAnotherProgramIsChangingWaitsThenIsBusy) {
    // This wait of 3000 ms must stay well above the 300 ms for which the lock is held below.
    KnowledgeStore store = open(3000);
    auto added = store.addEntry(QStringLiteral("Q"), QStringLiteral("A"), std::nullopt);
    ASSERT_TRUE(added);
    const std::int64_t key = added->連番;
    auto other = otherProgram();

    // Released while we wait: the edit goes through. The file is locked as a whole, so a new
    // entry waits for it as well; a server's new row does not need the row that is held.
    std::vector<std::int64_t> expected{key};
    // The edit blocks this thread, so the lock has to be released from another one. The
    // transaction takes its lock before that thread starts, which makes sure the edit meets it.
    const auto releasedWhileWaiting = [&](const std::function<platform::Status()>& edit) {
        platform::SqlTransaction held(other, platform::TransactionKind::Write);
        changeInTransaction(held, other, key);
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // Rolling back also discards the 'x', so the entry is as it was when the waiting edit
            // reaches it.
            held.rollback();
        });
        const platform::Status done = edit();
        // The thread uses held by reference, and destroying a std::thread that is still joinable
        // ends the program, so the join must come before the scope closes.
        release.join();
        EXPECT_TRUE(done) << done.error().message.toStdString();
    };
    releasedWhileWaiting([&]() -> platform::Status {
        auto rewritten = store.rewriteEntry(key, QStringLiteral("待った"), QString(), {});
        if (!rewritten)
            return rewritten.error();
        EXPECT_EQ(rewritten.value(), 1);
        return platform::success();
    });
    if (!onServer())
        releasedWhileWaiting([&]() -> platform::Status {
            auto waited = store.addEntry(QStringLiteral("待って追加"), QString(), std::nullopt);
            if (!waited)
                return waited.error();
            expected.push_back(waited->連番);
            return platform::success();
        });

    // Held longer than the wait: a busy failure, which the user is told to retry.
    KnowledgeStore impatient = open(200);
    {
        // Lives to the end of this block, so the lock covers all three edits below, however long
        // each waits.
        platform::SqlTransaction held(other, platform::TransactionKind::Write);
        changeInTransaction(held, other, key);
        const auto expectBusy = [](const platform::Result<int>& edited) {
            ASSERT_FALSE(edited);
            EXPECT_EQ(platform::storeErrorKind(edited.error()), platform::StoreErrorKind::Busy);
            // The rewrite's own failure text is passed in, yet a busy error must produce the retry
            // text instead.
            const platform::Message told =
                statementFailureMessage(text::RewriteFailed, edited.error());
            EXPECT_EQ(told.text, text::StoreBusy);
            EXPECT_EQ(told.icon, platform::MessageIcon::Exclamation);
        };
        expectBusy(impatient.rewriteEntry(key, QStringLiteral("待てない"), QString(), {}));
        expectBusy(impatient.deleteEntry(key));
        auto fresh = impatient.addEntry(QStringLiteral("新"), QString(), std::nullopt);
        // The insert succeeds only on the server, so only there does its key join the expected
        // list.
        if (onServer()) {
            ASSERT_TRUE(fresh) << fresh.error().message.toStdString();
            expected.push_back(fresh->連番);
        } else {
            ASSERT_FALSE(fresh);
            EXPECT_EQ(platform::storeErrorKind(fresh.error()), platform::StoreErrorKind::Busy);
        }
    }

    // Once the other program is done the same rewrite goes through, and both programs see
    // each other's entries.
    EXPECT_EQ(impatient.rewriteEntry(key, QStringLiteral("後で"), QString(), {}).value(), 1);
    auto later = store.addEntry(QStringLiteral("別の"), QString(), std::nullopt);
    ASSERT_TRUE(later);
    expected.push_back(later->連番);
    // Three keys on either engine: the file has key, the entry that waited and the last one; the
    // server has key, the one added during the lock and the last one.
    EXPECT_EQ(listed(impatient, {}), expected);
}

TEST_P(StoreEngines, AKeywordIsBoundSoQuotesAndSqlInItAreOnlyText) {
    KnowledgeStore store = open();
    // Each text would alter a statement built by joining strings: by closing a quote of either
    // kind, or by looking like a placeholder.
    const std::vector<QString> hostile = {
        QStringLiteral("x' OR '1'='1"),
        QStringLiteral("'); DELETE FROM T_Kwib; --"),
        QStringLiteral("\"); DELETE FROM \"T_Kwib\"; --"),
        QStringLiteral("$1 ? :a"),
    };
    std::vector<std::int64_t> keys;
    for (const QString& text : hostile) {
        auto added =
            store.addEntry(QStringLiteral("質問 ") + text, QStringLiteral("回答"), std::nullopt);
        ASSERT_TRUE(added) << added.error().message.toStdString();
        keys.push_back(added->連番);
    }
    // Matches none of the keywords, so a condition that became true for every row would show up as
    // an extra key.
    ASSERT_TRUE(store.addEntry(QStringLiteral("無関係"), QStringLiteral("回答"), std::nullopt));

    for (std::size_t i = 0; i < hostile.size(); ++i) {
        SCOPED_TRACE(hostile[i].toStdString());
        SearchInput input;
        input.keywords[0] = hostile[i];
        EXPECT_EQ(listed(store, input), std::vector<std::int64_t>{keys[i]});
        // The statement of the engine's own LIKE too.
        std::vector<std::int64_t> exact;
        // This overload hands over whole entries one by one instead of returning keys or
        // positions, and must find the same single entry.
        ASSERT_TRUE(store.search(input, [&](Entry&& entry) { exact.push_back(entry.連番); }));
        EXPECT_EQ(exact, std::vector<std::int64_t>{keys[i]});
    }
    // Four hostile entries and the unrelated one make five; fewer would mean that a DELETE inside
    // a keyword had run.
    EXPECT_EQ(listed(store, {}).size(), hostile.size() + 1) << "every entry is still there";
}

// Without the name function gtest would number the runs; with it they end in /File and /Server.
INSTANTIATE_TEST_SUITE_P(Engines, StoreEngines, ::testing::Values(Engine::File, Engine::Server),
                         [](const auto& testInfo) { return std::string(nameOf(testInfo.param)); });
