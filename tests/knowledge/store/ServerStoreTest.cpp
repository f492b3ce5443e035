// The knowledge base on a real PostgreSQL server that this test program starts itself.
#include "../search/AnswerEvaluation.h"
#include "../search/SearchCases.h"
#include "ServerFixture.h"
#include "StoreFixture.h"
#include "knowledge/KnowledgeMessages.h"
#include "knowledge/store/KnowledgeStore.h"
#include "knowledge/store/StoreDialect.h"
#include "knowledge/store/StoreSuggestions.h"
#include "mailservers/MailServers.h"
#include "pgserver/PgTestServer.h"
#include "platform/store/SqlTransaction.h"
#include "platform/text/SearchFolding.h"
#include "support/FoldingCases.h"

#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <set>

using namespace knowledge;
using namespace testsupport;

namespace {

// Collects keys in the order the search delivers them, so comparing the result with a list checks
// the order as well. After a failed search the keys received so far are returned and the failure
// is recorded.
std::vector<std::int64_t> searchKeys(KnowledgeStore& store, const SearchInput& input) {
    std::vector<std::int64_t> keys;
    auto searched = store.search(input, [&](Entry&& entry) { keys.push_back(entry.連番); });
    EXPECT_TRUE(searched) << searched.error().message.toStdString();
    return keys;
}

// The first call of server() starts the server, and later tests find it running. If it did not
// start, the fatal failure here keeps the test's body from running and shows the server's own
// reason.
class ServerStore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server().started()) << server().startError().toStdString();
    }
};

// One database is filled once for the whole suite and then only searched, so the cases do not
// depend on their order. A case that writes would break that for the others.
class ServerSearchResults : public ::testing::TestWithParam<SearchCase> {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(server().started()) << server().startError().toStdString();
        // The connection string outlives this static function because the cases open their own
        // stores with it; TearDownTestSuite frees it.
        connection_ = new QString(connectionTo(freshDatabase()));
        auto store = KnowledgeStore::open(serverSettings(*connection_));
        ASSERT_TRUE(store) << store.error().message.toStdString();
        // The rows go in through the copy from a local store, which keeps NULLs and keys.
        TestFolder folder;
        auto local = KnowledgeStore::open(storeSettingsIn(folder.path()));
        ASSERT_TRUE(local);
        auto db = rawConnection(storeSettingsIn(folder.path()));
        // The rows are written past the store, straight into the local file, so they go in exactly
        // as SearchRows has them. This must come before copyFrom, which reads them from there.
        insertRaw(db, SearchRows);
        auto copied = store->copyFrom(*local);
        ASSERT_TRUE(copied) << copied.error().message.toStdString();
    }
    static void TearDownTestSuite() { delete connection_; }
    static QString* connection_;
};
QString* ServerSearchResults::connection_ = nullptr;

} // namespace

// Holds the server to the expected keys written in the case table, in their order. Every case
// connects anew, so nothing of an earlier search's session can carry over.
TEST_P(ServerSearchResults, ListTheSameKeysAsTheLocalStore) {
    auto store = KnowledgeStore::open(serverSettings(*connection_));
    ASSERT_TRUE(store) << store.error().message.toStdString();
    EXPECT_EQ(searchKeys(*store, searchInputOf(GetParam())), GetParam().expected);
}

// The case's name becomes part of the test's name. GoogleTest needs such names to be unique and
// made of ASCII letters, digits and underscores, which a new entry in SearchCases has to respect.
INSTANTIATE_TEST_SUITE_P(Keywords, ServerSearchResults, ::testing::ValuesIn(SearchCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(ServerStore, FirstDeskMakesTheTableThatLaterDesksUseAsItIs) {
    const QString database = freshDatabase();
    const QString connection = connectionTo(database);
    auto store = KnowledgeStore::open(serverSettings(connection));
    ASSERT_TRUE(store) << store.error().message.toStdString();
    EXPECT_EQ(store->serverNotice(), QString()) << "a C.UTF-8 database indexes Japanese";
    auto added = store->addEntry(QStringLiteral("一"), QString(), std::nullopt);
    ASSERT_TRUE(added);

    auto later = KnowledgeStore::open(serverSettings(connection));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->serverNotice(), QString());
    // The first store is still open and the second has a session of its own, so seeing the entry
    // here also shows that addEntry had committed it.
    EXPECT_EQ(searchKeys(*later, {}), std::vector<std::int64_t>{added->連番});

    // Asks the server's catalogue as superuser instead of the store. The two statements come back
    // as two lines, the columns first and then the name of the primary key's constraint. The inner
    // double quotes in the regclass text are needed because PostgreSQL turns unquoted names into
    // lower case.
    const QString columns = server().superuserSql(
        database,
        QStringLiteral("SELECT string_agg(column_name || ':' || data_type, ',' ORDER BY "
                       "ordinal_position) FROM information_schema.columns WHERE table_name = "
                       "'T_Kwib'; SELECT conname FROM pg_constraint WHERE contype = 'p' AND "
                       "conrelid = '\"T_Kwib\"'::regclass"));
    // The four columns in their order, then the folded text that the search index serves.
    EXPECT_EQ(columns.toStdString(),
              "連番:integer,質問:text,回答:text,資料:text,検索文:text\nPrimaryKey");
}

// Two real processes add 1000 entries each at the same time. The keys they print are gathered in
// one set and then compared with what the table holds, so a key given out twice, a lost entry and
// an entry under another desk's key would all show.
TEST_F(ServerStore, TwoDesksAddingAtOnceEachGetTheirOwnKeys) {
    const QString connection = connectionTo(freshDatabase());
    // Makes the table before the desks start, so that they compete only for keys and not for
    // setting up the database.
    ASSERT_TRUE(KnowledgeStore::open(serverSettings(connection)));
    constexpr int PerDesk = 1000;
    QProcess desks[2];
    // Both processes are started before either is waited for; otherwise the second would begin
    // only when the first had finished.
    for (auto& desk : desks)
        desk.start(QStringLiteral(KWIB_SERVER_STORE_CHILD), {connection, QString::number(PerDesk)});
    std::set<std::int64_t> keys;
    for (auto& desk : desks) {
        ASSERT_TRUE(desk.waitForFinished(120000));
        ASSERT_EQ(desk.exitCode(), 0) << desk.readAllStandardError().toStdString();
        const auto lines = desk.readAllStandardOutput().split('\n');
        int told = 0;
        // The child prints the key and its own counter on a line, so "17 4" gives key 17. The
        // output ends with a line break, which leaves an empty last piece after the split and is
        // why empty lines are skipped.
        for (const QByteArray& line : lines)
            if (!line.isEmpty()) {
                EXPECT_TRUE(keys.insert(line.split(' ').front().toLongLong()).second)
                    << "two desks were told the same key";
                ++told;
            }
        EXPECT_EQ(told, PerDesk);
    }
    auto store = KnowledgeStore::open(serverSettings(connection));
    ASSERT_TRUE(store);
    std::vector<std::int64_t> stored;
    ASSERT_TRUE(store->search(SearchInput{}, [&](Entry&& entry) {
        stored.push_back(entry.連番);
        // Each desk's entry holds what that desk wrote under that key.
        EXPECT_TRUE(entry.質問.startsWith(entry.回答 + QLatin1Char(' ')));
    }));
    // Equal sets mean that no desk was told a key that is not stored and that no stored entry went
    // untold. The size is checked on the vector because a set would hide a key that was listed
    // twice.
    EXPECT_EQ(std::set<std::int64_t>(stored.begin(), stored.end()), keys);
    EXPECT_EQ(stored.size(), 2u * PerDesk);
}

// The same store object is used before, during and after the server's stop. It is never reopened
// here, so the last add succeeds only if the store makes a new connection by itself.
TEST_F(ServerStore, ReconnectsOnceAfterTheServerWasRestarted) {
    const QString connection = connectionTo(freshDatabase());
    auto store = KnowledgeStore::open(serverSettings(connection));
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->addEntry(QStringLiteral("前"), QString(), std::nullopt));

    ASSERT_TRUE(server().stop());
    auto whileDown = store->addEntry(QStringLiteral("停止中"), QString(), std::nullopt);
    ASSERT_FALSE(whileDown);
    // The kind of the error is what the message is chosen by: a lost connection is told as such
    // and not as a plain failure to add.
    EXPECT_EQ(platform::storeErrorKind(whileDown.error()), platform::StoreErrorKind::Unreachable);
    const platform::Message told = statementFailureMessage(text::AddFailed, whileDown.error());
    EXPECT_EQ(told.text, QStringLiteral("ナレッジベースに接続できません。"));
    EXPECT_FALSE(told.informativeText.contains(ServerPassword));

    ASSERT_TRUE(server().start()) << server().startError().toStdString();
    auto after = store->addEntry(QStringLiteral("後"), QString(), std::nullopt);
    ASSERT_TRUE(after) << after.error().message.toStdString();
    // Two entries, the one from before the stop and the one from after the start. The add that
    // failed in between was not kept to be sent later.
    EXPECT_EQ(searchKeys(*store, {}).size(), 2u);
}

// Works on SqlDatabase directly, because the test has to stop the server between two statements of
// one open transaction. The store is opened once beforehand only to make the table.
TEST_F(ServerStore, AConnectionLostInsideATransactionKeepsNoneOfItsWork) {
    const QString database = freshDatabase();
    const QString connection = connectionTo(database);
    ASSERT_TRUE(KnowledgeStore::open(serverSettings(connection)));
    platform::SqlDatabase::ServerOptions options{connection, 1000, 10};
    // Uses the same session setup as the dialect gives for PostgreSQL. The work_mem read below is
    // how the test sees that the setup has run, on the first session and again on the one that
    // replaces it.
    options.sessionSetup = dialectOf(platform::Engine::Postgres).sessionSetup;
    auto db = platform::SqlDatabase::openServer(options);
    ASSERT_TRUE(db) << db.error().message.toStdString();
    const auto insert = [&](const char* question) {
        return db->execute(QStringLiteral("INSERT INTO \"T_Kwib\" (質問) VALUES ($1)"),
                           {QString::fromUtf8(question)});
    };
    const auto workMemory = [&] {
        QString shown;
        EXPECT_TRUE(db->query(QStringLiteral("SHOW work_mem"), {},
                              [&](const platform::SqlRow& row) { shown = *row.text(0); }));
        return shown;
    };
    EXPECT_EQ(workMemory(), QStringLiteral("32MB")) << "the session is set up as the dialect asks";
    {
        platform::SqlTransaction transaction(*db, platform::TransactionKind::Write);
        ASSERT_TRUE(transaction.begun());
        ASSERT_TRUE(insert("前"));
        // Stopping the server ends the session, and PostgreSQL rolls back what an ended session
        // had not committed. The server is up again before the next insert, so a fresh connection
        // would be possible and has to be refused for the transaction's sake.
        ASSERT_TRUE(server().stop());
        ASSERT_TRUE(server().start()) << server().startError().toStdString();
        // Sent again on the new session, this would run on its own, and so would the rest.
        auto lost = insert("後");
        ASSERT_FALSE(lost);
        EXPECT_EQ(platform::storeErrorKind(lost.error()), platform::StoreErrorKind::Unreachable);
        EXPECT_FALSE(insert("さらに後")) << "the transaction's later statements fail as well";
        // The commit has to fail too. Success here would tell the caller that the first insert was
        // saved, although it went with the old session.
        auto committed = transaction.commit();
        ASSERT_FALSE(committed);
        EXPECT_EQ(platform::storeErrorKind(committed.error()),
                  platform::StoreErrorKind::Unreachable);
    }
    // Outside a transaction the new session serves, set up as the first one was.
    ASSERT_TRUE(insert("単独"));
    EXPECT_EQ(workMemory(), QStringLiteral("32MB"));
    // Only the single insert is left: the first was rolled back with its session, and the two
    // after the restart were refused. Reading as superuser keeps the check apart from the
    // connection under test.
    EXPECT_EQ(server().superuserSql(database, QStringLiteral("SELECT string_agg(質問, ',' ORDER BY "
                                                             "連番) FROM \"T_Kwib\"")),
              QStringLiteral("単独"));
}

TEST_F(ServerStore, ConnectionFailuresNameTheReasonButNeverThePassword) {
    const QString database = freshDatabase();
    // `reasonPart` is a piece of the English reason given by libpq or the server. It is looked for
    // in the informative text, while the main text stays the program's own Japanese sentence.
    struct Case {
        const char* name;
        QString connection;
        const char* reasonPart;
    };
    // With sslmode=require the host name is not compared with the certificate, so the password is
    // left as the thing that fails.
    const QString wrongPassword = server().connectionString(
        ServerRole, QStringLiteral("desk-secret-8"), database, QStringLiteral("sslmode=require"));
    // libpq connects to hostaddr but compares the certificate with host, so the right server is
    // reached under a name its certificate does not carry. The last three values are filled in by
    // one arg call, which does not search inserted text for further place markers.
    const QString wrongHost =
        QStringLiteral("host=localhost hostaddr=127.0.0.1 port=%1 user=kwib password=%2 dbname=%3 "
                       "sslmode=verify-full sslrootcert=%4")
            .arg(server().port())
            .arg(ServerPassword, database, TestCertificates::shared().caFile);
    // The server is the right one, but the root certificate given is that of the other test CA.
    // The check therefore fails at the chain of trust.
    const QString untrustedCa =
        server().connectionString(ServerRole, ServerPassword, database,
                                  QStringLiteral("sslmode=verify-full sslrootcert=") +
                                      TestCertificates::shared().otherCaFile);
    const Case cases[] = {
        {"WrongPassword", wrongPassword, "password authentication failed"},
        {"CertificateForAnotherHost", wrongHost, "does not match host name"},
        {"UntrustedCertificate", untrustedCa, "certificate verify failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = KnowledgeStore::open(serverSettings(c.connection));
        ASSERT_FALSE(store);
        const platform::Message told = openFailureMessage(store.error());
        EXPECT_TRUE(told.text.startsWith(QStringLiteral("ナレッジベースに接続できません。")));
        EXPECT_TRUE(told.informativeText.contains(QLatin1String(c.reasonPart)))
            << told.informativeText.toStdString();
        // Both passwords are looked for in all three cases, since the reason comes from outside
        // the program and is passed on to the user.
        for (const QString& secret : {ServerPassword, QStringLiteral("desk-secret-8")})
            EXPECT_FALSE((told.text + told.informativeText).contains(secret));
    }
}

TEST_F(ServerStore, ARoleWithoutTheRightToCreateIsToldWhatIsMissing) {
    const QString database = freshDatabase();
    // Roles belong to the whole server and not to one database, so this name must not be created
    // by another test of the program. The database is owned by ServerRole, which leaves this role
    // able to connect but not to make the table.
    ASSERT_TRUE(server().createRole(QStringLiteral("reader"), ServerPassword));
    auto store = KnowledgeStore::open(serverSettings(
        server().connectionString(QStringLiteral("reader"), ServerPassword, database)));
    ASSERT_FALSE(store);
    const platform::Message told = openFailureMessage(store.error());
    EXPECT_EQ(
        told.text,
        QStringLiteral("サーバーのナレッジベースを準備できませんでした。プログラムを終了します。"));
    EXPECT_TRUE(told.informativeText.startsWith(QStringLiteral("表 T_Kwib を作れません。")))
        << told.informativeText.toStdString();
    // The count comes back as text. Zero shows that the failed preparation left no half-made table
    // for a later desk to take as finished.
    EXPECT_EQ(server().superuserSql(database, QStringLiteral("SELECT count(*) FROM pg_tables "
                                                             "WHERE tablename = 'T_Kwib'")),
              QStringLiteral("0"));
}

// With LC_CTYPE set to C, PostgreSQL does not class Japanese characters as letters, which is what
// the index would need. The store treats this as a notice to show and not as a failure to open,
// and the search still has to give the right entry.
TEST_F(ServerStore, ADatabaseThatCannotIndexJapaneseIsToldAndStillSearches) {
    auto store =
        KnowledgeStore::open(serverSettings(connectionTo(freshDatabase(QStringLiteral("C")))));
    ASSERT_TRUE(store) << store.error().message.toStdString();
    EXPECT_TRUE(store->serverNotice().contains(QStringLiteral("LC_CTYPE")));
    auto added =
        store->addEntry(QStringLiteral("ネットワークに繋がらない"), QString(), std::nullopt);
    ASSERT_TRUE(added);
    SearchInput input;
    input.keywords[0] = QStringLiteral("ネットワーク");
    EXPECT_EQ(searchKeys(*store, input), std::vector<std::int64_t>{added->連番});
}

TEST_F(ServerStore, JapaneseKeywordsOfThreeCharactersUseTheIndex) {
    const QString connection = connectionTo(freshDatabase());
    ASSERT_TRUE(KnowledgeStore::open(serverSettings(connection)));
    // The statement the store runs, planned with its pattern bound as the store binds it.
    SearchInput input;
    input.keywords[0] = QStringLiteral("ネットワーク");
    // Builds the folded listing from the same kind of input the store gets. One keyword is set, so
    // exactly one bound pattern is expected, and it is passed on unchanged to EXPLAIN.
    const SqlStatement listing = buildServerKeyListing(input, SearchMatching::Folded);
    ASSERT_EQ(listing.params.size(), 1u);
    auto db = platform::SqlDatabase::openServer({connection, 0, 10});
    ASSERT_TRUE(db) << db.error().message.toStdString();
    // On an empty table the planner would read the rows in sequence whatever indexes exist. With
    // that turned off the plan shows whether the index can serve this pattern at all, which is the
    // question here, and not whether it would be cheaper.
    ASSERT_TRUE(db->execute(QStringLiteral("SET enable_seqscan = off")));
    QString plan;
    auto explained = db->query(QStringLiteral("EXPLAIN ") + listing.text, listing.params,
                               [&](const platform::SqlRow& row) { plan += *row.text(0); });
    ASSERT_TRUE(explained) << explained.error().message.toStdString();
    // The index is looked for by name, because with sequential scans off a plan could also go
    // through the primary key.
    EXPECT_TRUE(plan.contains(QStringLiteral("T_Kwib_検索文"))) << plan.toStdString();
}

TEST_F(ServerStore, ALongEntryKeepsItsTextsOutOfTheRowAndItsFoldedTextInIt) {
    // A search reads each candidate row's folded text; the question and answer, which only the
    // list's few entries need, belong in the table's TOAST so that the rows stay narrow.
    const QString database = freshDatabase();
    auto store = KnowledgeStore::open(serverSettings(connectionTo(database)));
    ASSERT_TRUE(store) << store.error().message.toStdString();
    const auto varied = [](int seed) {
        QString text;
        // Kanji that do not pack: 2 KB of question and answer, 4 KB of folded text.
        for (int i = 0; i < 700; ++i)
            text += QChar(static_cast<char16_t>(0x4E00 + (i * 7919 + seed) % 20000));
        return text;
    };
    ASSERT_TRUE(store->addEntry(varied(1), varied(2), std::nullopt));
    // PostgreSQL names a table's TOAST table after the table's oid, which the inner call fetches.
    // A value stored there may be cut into several chunks that share one chunk_id, so distinct ids
    // count values and not pieces. The second number looks for five characters of the question in
    // the folded text and has to find the one row.
    const QString kept = server().superuserSql(
        database,
        QStringLiteral("SELECT count(DISTINCT chunk_id) || ',' || (SELECT count(*) FROM "
                       "\"T_Kwib\" WHERE 検索文 LIKE '%' || substr(質問, 10, 5) || '%') FROM "
                       "pg_toast.pg_toast_") +
            server().superuserSql(database, QStringLiteral("SELECT '\"T_Kwib\"'::regclass::oid")));
    EXPECT_EQ(kept, QStringLiteral("2,1")) << "two values out of the row: the question and answer";
}

TEST_F(ServerStore, AFullWidthPercentOrUnderscoreIsFoundAsTheCharacterNotAsAWildcard) {
    // The same rows on both engines, searched as the window searches them.
    TestFolder folder;
    auto local = KnowledgeStore::open(storeSettingsIn(folder.path()));
    ASSERT_TRUE(local);
    auto db = rawConnection(storeSettingsIn(folder.path()));
    // Written into a new local table, the rows get keys 1 and 2, and the copy keeps these keys on
    // the server. The expected lists below refer to them.
    insertRaw(db, {{QStringLiteral("Use 100% power"), QStringLiteral("under_score"), {}},
                   {QStringLiteral("C:\\temp"), QStringLiteral("end"), {}}});
    auto onServer = KnowledgeStore::open(serverSettings(connectionTo(freshDatabase())));
    ASSERT_TRUE(onServer) << onServer.error().message.toStdString();
    ASSERT_TRUE(onServer->copyFrom(*local));
    const struct {
        const char* keyword;
        std::vector<std::int64_t> expected;
    } cases[] = {
        {"100％ power", {1}}, // "％" folds to "%" and is found as that character
        {"100％power", {}},   // as a wildcard it would find "100% power"
        {"der＿sc", {1}},     // "＿" likewise
        {"nder＿＿core", {}}, // two wildcards would find "nder_score"
        {"100%power", {1}},   // the "%" typed as such stays a wildcard
        {"Ｃ:＼temp", {2}},   // a full-width backslash folds to a literal one
    };
    // The window's search: the local store's index, the server's folded statement.
    const auto listed = [](KnowledgeStore& store, const SearchInput& input) {
        // A failed search returns an empty list just as a search without hits does. The EXPECT
        // tells them apart, which matters for the cases that expect nothing.
        auto found = store.search(input);
        EXPECT_TRUE(found) << found.error().message.toStdString();
        return found ? keysOf(found.value()) : std::vector<std::int64_t>{};
    };
    for (const auto& c : cases) {
        SearchInput input;
        input.keywords[0] = QString::fromUtf8(c.keyword);
        // Both engines are held to one expected list, although one answers from its index and the
        // other from an SQL pattern.
        EXPECT_EQ(listed(*onServer, input), c.expected) << "server: " << c.keyword;
        EXPECT_EQ(listed(*local, input), c.expected) << "local: " << c.keyword;
    }
}

// Takes entries from a local file to the server and back into a new local file, then compares the
// two local files. The rows are chosen to cover NULL, empty text, line breaks, a gap in the keys
// and a character outside the basic plane.
TEST_F(ServerStore, CopiesBothWaysWithKeysNullsAndLineBreaks) {
    TestFolder folder;
    {
        auto local = KnowledgeStore::open(storeSettingsIn(folder.path()));
        ASSERT_TRUE(local);
    }
    auto db = rawConnection(storeSettingsIn(folder.path()));
    insertRaw(db, {{QStringLiteral("一"), std::nullopt, QStringLiteral("/a\r\n/b")},
                   {std::nullopt, QString(), std::nullopt},
                   {QStringLiteral("三\r\n行"), QStringLiteral("答"), QString()}});
    // Leaves a gap at the start. The next raw row gets key 4 and not 1, because AUTOINCREMENT does
    // not go back, so the entries to copy have the keys 2, 3 and 4.
    ASSERT_TRUE(db.execute(QStringLiteral("DELETE FROM T_Kwib WHERE 連番 = 1")));
    insertRaw(db, {{QStringLiteral("四"), QStringLiteral("😀"), std::nullopt}});
    const std::vector<Entry> original = allEntries(db);

    auto local = KnowledgeStore::open(storeSettingsIn(folder.path()));
    auto remote = KnowledgeStore::open(serverSettings(connectionTo(freshDatabase())));
    ASSERT_TRUE(local && remote);
    auto copied = remote->copyFrom(*local);
    ASSERT_TRUE(copied) << copied.error().message.toStdString();
    // Counts the entries copied, not the highest key, which is 4.
    EXPECT_EQ(copied.value(), 3);
    auto again = remote->copyFrom(*local);
    ASSERT_FALSE(again) << "a target that holds entries is refused";

    auto next = remote->addEntry(QStringLiteral("新"), QString(), std::nullopt);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->連番, 5) << "new keys continue above the highest copied one";
    // Key 5 is used and taken away again. The entries are once more the three original ones, but
    // the server's counter has moved on, and the last check of this test depends on that.
    ASSERT_TRUE(remote->deleteEntry(next->連番));

    TestFolder back;
    auto returned = KnowledgeStore::open(storeSettingsIn(back.path()));
    ASSERT_TRUE(returned);
    auto copiedBack = returned->copyFrom(*remote);
    ASSERT_TRUE(copiedBack) << copiedBack.error().message.toStdString();
    auto backDb = rawConnection(storeSettingsIn(back.path()));
    const std::vector<Entry> roundTrip = allEntries(backDb);
    ASSERT_EQ(roundTrip.size(), original.size());
    for (std::size_t i = 0; i < original.size(); ++i) {
        EXPECT_EQ(roundTrip[i].連番, original[i].連番);
        EXPECT_EQ(roundTrip[i].質問, original[i].質問);
        EXPECT_EQ(roundTrip[i].回答, original[i].回答);
        EXPECT_EQ(roundTrip[i].資料, original[i].資料);
    }
    // QString treats null and empty text as equal, so the comparison above cannot tell a NULL
    // question from an empty one. The file is asked directly for that reason.
    std::vector<std::pair<bool, bool>> nulls;
    ASSERT_TRUE(
        backDb.query(QStringLiteral("SELECT 質問 IS NULL, 資料 IS NULL FROM T_Kwib ORDER BY 連番"),
                     {}, [&](const platform::SqlRow& row) {
                         nulls.emplace_back(row.integer(0) != 0, row.integer(1) != 0);
                     }));
    // In key order: entry 2 has neither question nor document, entry 3 has both although its
    // document is an empty text, and entry 4 has a question but a NULL document.
    const std::vector<std::pair<bool, bool>> expectedNulls = {
        {true, true}, {false, false}, {false, true}};
    EXPECT_EQ(nulls, expectedNulls);
    auto after = returned->addEntry(QStringLiteral("後"), QString(), std::nullopt);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->連番, 6) << "the server's counter came along: 5 was handed out there";
}

namespace {

// The names are joined in sorted order, so the result can be compared as one string. The index
// behind the primary key is among them.
QString indexesOfTheTable(const QString& database) {
    return server().superuserSql(database,
                                 QStringLiteral("SELECT string_agg(indexname, ',' ORDER BY "
                                                "indexname) FROM pg_indexes WHERE tablename = "
                                                "'T_Kwib'"));
}

// The keys a folding search of one keyword lists, as the window searches.
std::vector<std::int64_t> foldedKeys(KnowledgeStore& store, const QString& keyword) {
    // Uses the search without a row callback, which returns its result as a whole. An empty list
    // after a failure comes with a recorded test failure.
    SearchInput input;
    input.keywords[0] = keyword;
    auto searched = store.search(input);
    EXPECT_TRUE(searched) << searched.error().message.toStdString();
    return searched ? keysOf(searched.value()) : std::vector<std::int64_t>{};
}

} // namespace

TEST_F(ServerStore, ALargeCopyGoesInBatchesAndLeavesTheSearchIndex) {
    TestFolder folder;
    {
        auto local = KnowledgeStore::open(storeSettingsIn(folder.path()));
        ASSERT_TRUE(local);
    }
    auto db = rawConnection(storeSettingsIn(folder.path()));
    std::vector<RawEntry> rows;
    // 1203 leaves a part-filled last batch for nearly any batch size. The rows with i = 7, 107, up
    // to 1107 get the answer to search for, which makes 12, and those with an odd i have no
    // document.
    for (int i = 0; i < 1203; ++i)
        rows.push_back({QStringLiteral("質問%1").arg(i),
                        i % 100 == 7 ? std::optional<QString>(QStringLiteral("ネットワーク"))
                                     : std::optional<QString>(QStringLiteral("答")),
                        i % 2 ? std::optional<QString>() : QStringLiteral("/a")});
    insertRaw(db, rows);
    const std::vector<Entry> original = allEntries(db);

    const QString database = freshDatabase();
    auto local = KnowledgeStore::open(storeSettingsIn(folder.path()));
    auto remote = KnowledgeStore::open(serverSettings(connectionTo(database)));
    ASSERT_TRUE(local && remote);
    auto copied = remote->copyFrom(*local);
    ASSERT_TRUE(copied) << copied.error().message.toStdString();
    EXPECT_EQ(copied.value(), 1203);
    // A missing index would change no search result, only the time it takes, so the catalogue is
    // asked for it directly after the copy.
    EXPECT_EQ(indexesOfTheTable(database), QStringLiteral("PrimaryKey,T_Kwib_検索文"));
    // The keyword is in half-width katakana while the stored answers are full-width. Finding all
    // 12 shows that the copied rows have their folded text as well.
    EXPECT_EQ(foldedKeys(*remote, QStringLiteral("ﾈｯﾄﾜｰｸ")).size(), 12u);

    TestFolder back;
    auto returned = KnowledgeStore::open(storeSettingsIn(back.path()));
    ASSERT_TRUE(returned);
    auto copiedBack = returned->copyFrom(*remote);
    ASSERT_TRUE(copiedBack) << copiedBack.error().message.toStdString();
    auto backDb = rawConnection(storeSettingsIn(back.path()));
    const std::vector<Entry> roundTrip = allEntries(backDb);
    ASSERT_EQ(roundTrip.size(), original.size());
    for (std::size_t i = 0; i < original.size(); ++i) {
        // ASSERT ends the test at the first entry that differs; with EXPECT one shifted key could
        // report up to 1203 entries.
        ASSERT_EQ(roundTrip[i].連番, original[i].連番);
        ASSERT_EQ(roundTrip[i].回答, original[i].回答);
        ASSERT_EQ(roundTrip[i].資料, original[i].資料);
    }
}

TEST_F(ServerStore, TheServersFoldingFoldsTheTableOfFormsAsTheLocalOne) {
    const QString connection = connectionTo(freshDatabase());
    // Opening the store prepares the database, and that includes the function kwib_fold which the
    // plain connection calls below.
    ASSERT_TRUE(KnowledgeStore::open(serverSettings(connection)));
    auto db = platform::SqlDatabase::openServer({connection, 0, 10});
    ASSERT_TRUE(db) << db.error().message.toStdString();
    // Takes a parameter and not a QString so that NULL can be passed as well. The optional keeps a
    // NULL result apart from an empty text, and the cast in the statement tells the server the
    // type of a parameter that has none of its own.
    const auto serverFold = [&](const platform::SqlParam& text) {
        std::optional<QString> folded;
        auto read = db->query(QStringLiteral("SELECT kwib_fold($1::text)"), {text},
                              [&](const platform::SqlRow& row) { folded = row.text(0); });
        EXPECT_TRUE(read) << read.error().message.toStdString();
        return folded;
    };
    QStringList inputs;
    for (const auto& c : FoldingCases)
        inputs.push_back(QString::fromUtf16(c.input));
    // Texts run by run: katakana between other characters, with and without enclosed ones.
    inputs << QStringLiteral("ﾌﾟﾘﾝﾀｰのｴﾗｰ①、ＰＣ㉑のパスワード") << QStringLiteral("アイウ")
           << QStringLiteral("漢字とひらがなだけ") << QStringLiteral("ア①") << QString();
    // The local foldForSearch is the measure for the server's function. For the empty input the
    // server has to return an empty text, since a NULL would arrive as an empty optional and equal
    // no QString.
    for (const QString& input : inputs)
        EXPECT_EQ(serverFold(input), platform::foldForSearch(input)) << input.toStdString();
    EXPECT_EQ(serverFold(nullptr), std::nullopt) << "NULL stays NULL";
}

namespace {

// Asks for at most five suggestions. A failure is recorded and gives an empty list, so a caller
// that reads the first element should check for an empty list before it does.
std::vector<Suggestion> suggested(StoreSuggestions& suggestions, const QString& report) {
    auto found = suggestions.suggest(report, 5);
    EXPECT_TRUE(found) << found.error().message.toStdString();
    return found ? found.value() : std::vector<Suggestion>{};
}

// Asks until `wanted` holds: a notification reaches the listening desk a moment after the
// commit.
bool suggestsInTime(StoreSuggestions& suggestions, const QString& report,
                    const std::function<bool(const std::vector<Suggestion>&)>& wanted) {
    // Up to 100 tries with 50 ms between them, so a change has about five seconds to arrive, while
    // a quick one ends the wait at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (wanted(suggested(suggestions, report)))
            return true;
        QThread::msleep(50);
    }
    return false;
}

// Looks for the key at any rank, because these tests ask whether an entry is known to the
// suggestions and not how well it scores.
bool names(const std::vector<Suggestion>& list, std::int64_t key) {
    return std::any_of(list.begin(), list.end(),
                       [key](const Suggestion& s) { return s.key == key; });
}

} // namespace

TEST_F(ServerStore, SuggestsTheSameTopFiveWithTheSameScoresAsALocalStoreOfTheSameEntries) {
    const auto set = readEvaluationSet(QStringLiteral(KWIB_TEST_FIXTURES_SEARCH) +
                                       QStringLiteral("/answer-evaluation.txt"));
    ASSERT_FALSE(set.entries.empty());
    TestFolder folder;
    const auto localSettings = storeSettingsIn(folder.path());
    auto local = KnowledgeStore::open(localSettings);
    const QString connection = connectionTo(freshDatabase());
    auto onServer = KnowledgeStore::open(serverSettings(connection));
    ASSERT_TRUE(local && onServer);
    // Both stores are new and get the entries in the same order, so they hand out the same keys.
    // The check of this inside the loop is what allows the suggestions to be compared by key
    // later.
    for (const auto& entry : set.entries) {
        auto a = local->addEntry(entry.question, entry.answer, std::nullopt);
        auto b = onServer->addEntry(entry.question, entry.answer, std::nullopt);
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->連番, b->連番);
    }
    StoreSuggestions fromFile(localSettings), fromServer(serverSettings(connection));
    for (const auto& report : set.reports) {
        // The local store's answer is the reference. It must not be empty, or the loop over the
        // ranks would compare nothing.
        const auto want = suggested(fromFile, report.text);
        const auto got = suggested(fromServer, report.text);
        ASSERT_EQ(got.size(), want.size()) << report.text.toStdString();
        ASSERT_FALSE(want.empty());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].key, want[i].key) << report.text.toStdString();
            // Scores are compared without a tolerance. A difference in how the entries are read or
            // weighed on one engine shows here even when it leaves the order of the five
            // unchanged.
            EXPECT_EQ(got[i].score, want[i].score) << report.text.toStdString();
            EXPECT_EQ(got[i].firstLine, want[i].firstLine);
        }
    }
}

TEST_F(ServerStore, SuggestionsFollowAnotherDesksChangesAndReadAllAfterALostConnection) {
    const QString database = freshDatabase();
    const QString connection = connectionTo(database);
    auto desk = KnowledgeStore::open(serverSettings(connection));
    ASSERT_TRUE(desk);
    auto printer = desk->addEntry(QStringLiteral("プリンターがオフライン"),
                                  QStringLiteral("電源を確認"), std::nullopt);
    auto paper =
        desk->addEntry(QStringLiteral("紙詰まり"), QStringLiteral("カバーを開ける"), std::nullopt);
    ASSERT_TRUE(printer && paper);
    StoreSuggestions suggestions(serverSettings(connection));
    // This first question comes before the other desk's changes on purpose: the entries are read
    // now, so what follows has to reach the suggestions as changes. The report is in half-width
    // katakana and still has to find the full-width entry first.
    ASSERT_EQ(suggested(suggestions, QStringLiteral("ﾌﾟﾘﾝﾀｰがｵﾌﾗｲﾝ")).front().key, printer->連番);

    auto toner =
        desk->addEntry(QStringLiteral("トナーの注文"), QStringLiteral("備品申請"), std::nullopt);
    ASSERT_TRUE(toner);
    EXPECT_TRUE(suggestsInTime(suggestions, QStringLiteral("トナーを注文したい"),
                               [&](const auto& list) { return names(list, toner->連番); }));
    // The new text shares nothing with the old one, so the entry can be found by this report only
    // after the suggestions have taken in its rewritten form.
    ASSERT_TRUE(desk->rewriteEntry(paper->連番, QStringLiteral("スキャナーが動かない"),
                                   QStringLiteral("再起動"), {}));
    EXPECT_TRUE(suggestsInTime(suggestions, QStringLiteral("スキャナー"),
                               [&](const auto& list) { return names(list, paper->連番); }));
    ASSERT_TRUE(desk->deleteEntry(printer->連番));
    // Asked once and without waiting, unlike the two changes above. A late notice of an addition
    // only delays a suggestion, whereas a late notice of a deletion must not bring up an entry
    // that is gone.
    EXPECT_FALSE(
        names(suggested(suggestions, QStringLiteral("プリンターがオフライン")), printer->連番))
        << "a deleted entry is never suggested, notified yet or not";

    // Every session of the program's role ends (the server's administrator, a dropped network):
    // what another desk adds while the listening desk is away is read when it comes back.
    server().superuserSql(database,
                          QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                         "WHERE usename = 'kwib' AND pid <> pg_backend_pid()"));
    auto later = KnowledgeStore::open(serverSettings(connection));
    ASSERT_TRUE(later);
    auto mail = later->addEntry(QStringLiteral("メールの署名を作りたい"),
                                QStringLiteral("オプションから"), std::nullopt);
    ASSERT_TRUE(mail);
    // PostgreSQL delivers a notification only to sessions that are listening at the time, so the
    // one for this entry may have passed while the connection was down. The single question, with
    // no repeated tries, therefore needs the suggestions to read the entries again on
    // reconnecting.
    const auto afterwards = suggested(suggestions, QStringLiteral("署名を作りたい"));
    ASSERT_FALSE(afterwards.empty());
    EXPECT_EQ(afterwards.front().key, mail->連番);
}
