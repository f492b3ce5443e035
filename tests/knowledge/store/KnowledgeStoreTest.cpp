/*
 * Runs the local, encrypted knowledge base against real files and checks what ends up in them, how
 * failures to open are told to the user, and how a start deals with a file that is in use. Tests
 * work in a TestFolder of their own and take their settings from storeSettingsIn, so they share no
 * state. The work under test goes through KnowledgeStore, while a raw connection or a plain QFile
 * looks at, prepares or locks the same file from outside. Stores used for preparation are closed,
 * mostly by an inner scope, before the file is hashed, cut or read as bytes.
 */
#include "knowledge/store/KnowledgeStore.h"

#include "StoreFixture.h"
#include "knowledge/KnowledgeMessages.h"
#include "knowledge/store/StoreStart.h"
#include "support/ScriptedPrompter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>

using namespace knowledge;
using namespace testsupport;

namespace {

// A file that cannot be opened yields the hash of no bytes, and two such hashes are equal. The
// EXPECT is therefore what keeps a before-and-after comparison from passing on an unreadable file.
QByteArray fileHash(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// SQLite keeps the text of the CREATE statement in sqlite_master, so a caller can compare a
// table's definition word for word. The result is empty when nothing has that name.
QString tableSql(platform::SqlDatabase& db, const QString& name) {
    QString sql;
    auto read =
        db.query(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = ?"), {name},
                 [&](const platform::SqlRow& row) { sql = row.text(0).value_or(QString()); });
    EXPECT_TRUE(read);
    return sql;
}

} // namespace

TEST(KnowledgeStore, CreatesAnEncryptedFileWithTheTableWhenMissing) {
    TestFolder folder;
    const auto settings = storeSettingsIn(folder.path());
    {
        // The inner scope closes the store before the file is read as bytes below.
        auto store = KnowledgeStore::open(settings);
        ASSERT_TRUE(store) << store.error().message.toStdString();
        int rows = 0;
        // An empty search input sets no condition, so this lists the whole table. That it succeeds
        // shows the table is there, and the count shows it starts empty.
        ASSERT_TRUE(store->search(buildSearchStatement({}), [&](Entry&&) { ++rows; }));
        EXPECT_EQ(rows, 0);
    }
    QFile file(settings.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // A plain SQLite 3 database begins with this text; in an encrypted one the first page gives no
    // such header away.
    EXPECT_FALSE(bytes.startsWith("SQLite format 3"))
        << "the file must not be readable without the key";
    EXPECT_EQ(bytes.size() % 4096, 0) << "4 KiB cipher pages";

    auto db = rawConnection(settings);
    // The comparison is literal: column order, the constraint's name and even the spacing count.
    // AUTOINCREMENT matters for behaviour too, since it keeps the key of a deleted entry from
    // being given out again.
    EXPECT_EQ(tableSql(db, QStringLiteral("T_Kwib")),
              QStringLiteral("CREATE TABLE T_Kwib (連番 INTEGER CONSTRAINT PrimaryKey PRIMARY KEY "
                             "AUTOINCREMENT, 質問 TEXT, 回答 TEXT, 資料 TEXT)"));
    QStringList columns;
    // Column 1 of a table_info row is the column's name, which is always set, so it can be
    // dereferenced without a check.
    ASSERT_TRUE(db.query(QStringLiteral("PRAGMA table_info(T_Kwib)"), {},
                         [&](const platform::SqlRow& row) { columns << *row.text(1); }));
    EXPECT_EQ(columns, (QStringList{QStringLiteral("連番"), QStringLiteral("質問"),
                                    QStringLiteral("回答"), QStringLiteral("資料")}));
}

TEST(KnowledgeStore, AddsTheTableToAFileWithOtherTablesAndLeavesThemAlone) {
    TestFolder folder;
    const auto settings = storeSettingsIn(folder.path());
    {
        // The foreign table goes into a file made with the store's own password. With another one
        // the open below would fail as broken before it came to adding a table.
        platform::SqlDatabase::OpenOptions options{settings.path(), settings.password};
        options.create = true;
        auto db = platform::SqlDatabase::open(options);
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->execute(QStringLiteral("CREATE TABLE 他の表 (名前 TEXT)")));
        ASSERT_TRUE(db->execute(QStringLiteral("INSERT INTO 他の表 VALUES ('残す')")));
    }
    // The opened store is a temporary that is gone at the end of this statement, so the raw
    // connection looks at a file the store has finished with.
    ASSERT_TRUE(KnowledgeStore::open(settings));
    auto db = rawConnection(settings);
    EXPECT_TRUE(db.hasTable(QStringLiteral("T_Kwib")).value());
    QStringList kept;
    ASSERT_TRUE(db.query(QStringLiteral("SELECT 名前 FROM 他の表"), {},
                         [&](const platform::SqlRow& row) { kept << *row.text(0); }));
    EXPECT_EQ(kept, QStringList{QStringLiteral("残す")});
}

TEST(KnowledgeStore, NeverChangesAFileThatHoldsTheTable) {
    TestFolder folder;
    const auto settings = storeSettingsIn(folder.path());
    {
        auto store = KnowledgeStore::open(settings);
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->addEntry(QStringLiteral("Q"), QStringLiteral("A"), std::nullopt));
    }
    // The hash is taken once the first store is closed and an entry is in the table. From here
    // even a write that leaves the entries alone, such as a changed counter in the file's header,
    // would show.
    const QByteArray before = fileHash(settings.path());
    {
        auto store = KnowledgeStore::open(settings);
        ASSERT_TRUE(store);
    }
    EXPECT_EQ(fileHash(settings.path()), before);
}

TEST(KnowledgeStore, ReportsUnreadableFilesAsBrokenWithoutThePassword) {
    // `make` prepares the file at the given path, and `password` is the one the test then opens it
    // with. For the wrong password it is the file that is made with a different one.
    struct Case {
        const char* name;
        std::function<void(const QString& path)> make;
        QString password;
    };
    const std::vector<Case> cases = {
        {"text file",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // 8192 bytes are exactly two pages of 4096, so the length alone does not tell this
             // file from a real store.
             file.write(QByteArray(8192, 'x'));
         },
         TestPassword},
        {"knowledge base cut to half its size",
         [](const QString& path) {
             // A case is handed only the path. Its folder is enough to get back to the same file,
             // because the settings work out the path from the folder.
             knowledge::StoreSettings own = storeSettingsIn(QFileInfo(path).path());
             auto store = KnowledgeStore::open(own);
             ASSERT_TRUE(store);
             // 200 answers of 400 characters make 80,000 characters. Japanese text takes at least
             // two bytes a character in SQLite's encodings, so the file passes the 100,000 bytes
             // checked below and spans many pages.
             for (int i = 0; i < 200; ++i)
                 ASSERT_TRUE(store->addEntry(QStringLiteral("質問 %1").arg(i),
                                             QStringLiteral("回答").repeated(200), std::nullopt));
             // The store has to let go of the file before it is cut, so that the length measured
             // is final and no open connection can write to it afterwards.
             store->close();
             QFile file(path);
             ASSERT_GT(file.size(), 100'000);
             // The half that stays begins with a genuine first page under the right password, so
             // the damage lies in the pages that are gone and not in the key.
             ASSERT_TRUE(file.resize(file.size() / 2));
         },
         TestPassword},
        {"wrong password",
         [](const QString& path) {
             // This file is a sound store under another password. The test expects the same Broken
             // code and the same message as for real damage.
             knowledge::StoreSettings other;
             other.folder = QFileInfo(path).path();
             other.password = QStringLiteral("12345678");
             ASSERT_TRUE(KnowledgeStore::open(other));
         },
         TestPassword},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder folder;
        auto settings = storeSettingsIn(folder.path());
        settings.password = c.password;
        c.make(settings.path());
        // Taken after `make` and before the open under test, so the comparison at the end covers
        // just what that open did to the file.
        const QByteArray before = fileHash(settings.path());
        auto store = KnowledgeStore::open(settings);
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error().code, static_cast<int>(OpenFailure::Broken));
        const auto message = openFailureMessage(store.error());
        EXPECT_EQ(message.text, QStringLiteral("Kwib.mdbが壊れています"));
        EXPECT_EQ(message.title, QStringLiteral("Kwib"));
        EXPECT_EQ(message.icon, platform::MessageIcon::Stop);
        // Joining the three texts lets one check cover what the user is shown as well as the error
        // it was made from.
        EXPECT_FALSE((message.text + message.informativeText + store.error().message)
                         .contains(QStringLiteral("30417265")));
        EXPECT_EQ(fileHash(settings.path()), before) << "an unreadable file is left as it was";
    }
}

TEST(KnowledgeStore, ReportsFilesThatCannotBeCreatedOrGiveTheTable) {
    TestFolder folder;
    // A folder that does not exist: the file cannot be created, and nothing is left behind.
    auto missing = storeSettingsIn(folder.file(QStringLiteral("no-such-folder")));
    auto created = KnowledgeStore::open(missing);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().code, static_cast<int>(OpenFailure::CannotCreate));
    EXPECT_FALSE(QFileInfo::exists(missing.path()));
    EXPECT_EQ(openFailureMessage(created.error()).icon, platform::MessageIcon::Stop);

    // A file whose T_Kwib is a view: the table cannot be made there.
    const auto settings = storeSettingsIn(folder.path());
    {
        platform::SqlDatabase::OpenOptions options{settings.path(), settings.password};
        options.create = true;
        auto db = platform::SqlDatabase::open(options);
        ASSERT_TRUE(db);
        // Tables and views share one set of names in SQLite, so the view takes the name that
        // CREATE TABLE would need. The file itself opens normally, which is what separates this
        // failure from Broken.
        ASSERT_TRUE(db->execute(QStringLiteral("CREATE VIEW T_Kwib AS SELECT 1 AS x")));
    }
    auto made = KnowledgeStore::open(settings);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().code, static_cast<int>(OpenFailure::CannotMakeTable));
    EXPECT_TRUE(QFileInfo::exists(settings.path())) << "a user's file is never removed";
}

TEST(KnowledgeStore, ChangesSurviveTheProcessBeingKilledAtOnce) {
    TestFolder folder;
    const auto settings = storeSettingsIn(folder.path());
    std::int64_t rewriteKey = 0, deleteKey = 0;
    {
        auto store = KnowledgeStore::open(settings);
        ASSERT_TRUE(store);
        // The two entries are the targets of the rewrite and the delete below. Their keys are kept
        // because the child process is told by key which entry to change.
        rewriteKey = store->addEntry(QStringLiteral("元"), QString(), std::nullopt)->連番;
        deleteKey = store->addEntry(QStringLiteral("消す"), QString(), std::nullopt)->連番;
    }
    // Starts the child program on the same folder, waits for its line "done" and kills it. SIGKILL
    // cannot be caught, so no destructor or orderly close runs in the child, and a change is found
    // later only if it had reached the file by the time "done" was printed.
    auto runAndKill = [&](const QString& command, std::int64_t key) {
        QProcess child;
        child.start(QStringLiteral(KWIB_STORE_CHILD),
                    {folder.path(), command, QString::number(key)});
        ASSERT_TRUE(child.waitForStarted());
        ASSERT_TRUE(child.waitForReadyRead(20000));
        EXPECT_EQ(child.readLine().trimmed(), QByteArray("done"));
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        // Waits until the process is really gone, so that the next child does not meet a file the
        // killed one still has open.
        ASSERT_TRUE(child.waitForFinished());
    };
    runAndKill(QStringLiteral("add"), 0);
    runAndKill(QStringLiteral("rewrite"), rewriteKey);
    runAndKill(QStringLiteral("delete"), deleteKey);

    auto db = rawConnection(settings);
    QString integrity;
    // integrity_check answers with the single row "ok" for a sound file and with descriptions of
    // the problems otherwise.
    ASSERT_TRUE(db.query(QStringLiteral("PRAGMA integrity_check"), {},
                         [&](const platform::SqlRow& row) { integrity = *row.text(0); }));
    EXPECT_EQ(integrity, QStringLiteral("ok"));
    const auto entries = allEntries(db);
    // Two entries were there at first, the add made three and the delete took away the second.
    // What is left, in key order, is the rewritten first entry and the child's own.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].質問, QStringLiteral("書き換えた質問"));
    EXPECT_EQ(entries[1].質問, QStringLiteral("子の質問"));
}

TEST(KnowledgeStore, AtStartAStoreInUseOffersToTryAgain) {
    TestFolder folder;
    const auto settings = storeSettingsIn(folder.path(), 200);
    // Makes the file and its table beforehand, so that the lock is the only thing that can stop
    // the opens below.
    ASSERT_TRUE(KnowledgeStore::open(settings));
    auto other = rawConnection(settings);
    ScriptedPrompter prompter;
    // Taking the messages also clears the prompter's record, so `times` counts the questions since
    // the last call and not since the start of the test.
    auto expectInUseQuestion = [&](std::size_t times) {
        const auto asked = prompter.takeMessages();
        ASSERT_EQ(asked.size(), times);
        for (const auto& message : asked) {
            EXPECT_EQ(message.text,
                      QStringLiteral("Kwib.mdbは他のプログラムが使用中のため、開けません。"));
            EXPECT_EQ(message.title, QStringLiteral("Kwib"));
            EXPECT_EQ(message.icon, platform::MessageIcon::Exclamation);
            EXPECT_FALSE(message.informativeText.contains(TestPassword));
        }
    };

    // The other program finishes while the question is up: trying again opens the store.
    ASSERT_TRUE(other.execute(QStringLiteral("BEGIN EXCLUSIVE")));
    prompter.answerNext(platform::Answer::Retry,
                        [&] { ASSERT_TRUE(other.execute(QStringLiteral("COMMIT"))); });
    // The first open is an argument and so runs before retryWhileInUse is entered, while the lock
    // is held. The question follows, its scripted answer commits the other transaction, and the
    // second try finds the file free.
    auto opened = retryWhileInUse(KnowledgeStore::open(settings), settings, prompter);
    ASSERT_TRUE(opened) << opened.error().message.toStdString();
    expectInUseQuestion(1);
    // The try after 再試行 may wait the whole busy time: a progress window says so meanwhile.
    const auto waits = prompter.takeProgressRequests();
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].title, QStringLiteral("Kwib"));
    EXPECT_EQ(waits[0].label, QStringLiteral("Kwib.mdb が使えるようになるのを待っています…"));
    ASSERT_TRUE(opened->addEntry(QStringLiteral("開けた"), QString(), std::nullopt));
    opened->close();

    // Still held after a retry, then the user gives up: the busy failure, which ends quietly.
    ASSERT_TRUE(other.execute(QStringLiteral("BEGIN EXCLUSIVE")));
    prompter.answerNext(platform::Answer::Retry);
    prompter.answerNext(platform::Answer::Cancel);
    // The first open fails, question one is answered with Retry, the second try fails behind a
    // progress window, and question two is answered with Cancel. That makes two questions but one
    // window.
    auto given = retryWhileInUse(KnowledgeStore::open(settings), settings, prompter);
    ASSERT_FALSE(given);
    EXPECT_EQ(given.error().code, static_cast<int>(OpenFailure::Busy));
    expectInUseQuestion(2);
    EXPECT_EQ(prompter.takeProgressRequests().size(), 1u);

    // Cancel in the waiting window gives up too, once the try has ended.
    prompter.answerNext(platform::Answer::Retry);
    prompter.cancelProgressAfter(0);
    // Here the second try fails as well, but the cancelled window already counts as the user's
    // answer. No second question follows, so one question and one window are expected.
    given = retryWhileInUse(KnowledgeStore::open(settings), settings, prompter);
    ASSERT_FALSE(given);
    EXPECT_EQ(given.error().code, static_cast<int>(OpenFailure::Busy));
    expectInUseQuestion(1);
    EXPECT_EQ(prompter.takeProgressRequests().size(), 1u);
    // Frees the file for the last open, which has to succeed at the first try.
    ASSERT_TRUE(other.execute(QStringLiteral("ROLLBACK")));

    // A store that opens asks nothing.
    EXPECT_TRUE(retryWhileInUse(KnowledgeStore::open(settings), settings, prompter));
    expectInUseQuestion(0);
}
