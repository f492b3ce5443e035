// `kwib --suggest` as a desk's mail filter runs it: a text on standard input, the best entries
// on standard output, on a local store and on a PostgreSQL server that the test starts.
#include "ProgramRun.h"
#include "knowledge/store/KnowledgeStore.h"
#include "pgserver/PgTestServer.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

namespace {

using apptest::ProgramRun;

// The text comes before the address because every test gives one. Without an address the variable
// is unset, and the program uses the store in the working folder.
ProgramRun suggest(const QStringList& arguments, const QByteArray& text,
                   const QString& databaseUrl = {}) {
    return apptest::runProgram(arguments, databaseUrl, text);
}

// The order matters: the tests expect the entries to get keys 1, 2 and 3 in a new store. A failed
// ASSERT leaves only this function, and the calling test goes on.
void fill(knowledge::KnowledgeStore& store) {
    // The question has a second line so that the tests can see that only the first is printed.
    ASSERT_TRUE(store.addEntry(QStringLiteral("プリンターがオフラインになる\r\n二行目"),
                               QStringLiteral("電源と LAN ケーブルを確認"), std::nullopt));
    ASSERT_TRUE(store.addEntry(QStringLiteral("プリンターで紙が詰まる"),
                               QStringLiteral("カバーを開ける"), std::nullopt));
    ASSERT_TRUE(store.addEntry(QStringLiteral("経費精算でエラー E-0427"),
                               QStringLiteral("申請期間を過ぎています"), std::nullopt));
}

// Each line: key, tab, a decimal score, tab, first line; the scores never rise.
std::vector<std::pair<QString, QString>> keysAndLines(const QString& out) {
    // Scores are checked here but not returned, so the tests depend on the order of the entries
    // and not on exact figures.
    std::vector<std::pair<QString, QString>> rows;
    // The start value is larger than a real score would be, so the first line passes the order
    // check.
    double previous = 1e300;
    // Skipping empty parts drops the piece after the final line break, and empty output gives no
    // rows.
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        EXPECT_EQ(fields.size(), 3) << line.toStdString();
        // A malformed line has already been reported as a failure. Skipping it avoids reading
        // fields that are not there.
        if (fields.size() != 3)
            continue;
        bool decimal = false;
        const double score = fields[1].toDouble(&decimal);
        // The point is required as well as a number: 3 would convert but is refused, while 3.0
        // passes.
        EXPECT_TRUE(decimal && fields[1].contains(QLatin1Char('.'))) << line.toStdString();
        // Equal scores are allowed; only a rise is an error.
        EXPECT_LE(score, previous);
        previous = score;
        rows.emplace_back(fields[0], fields[2]);
    }
    return rows;
}

} // namespace

TEST(SuggestCommand, PrintsTheBestEntriesOfTheWorkingFoldersKnowledgeBase) {
    testsupport::TestFolder folder;
    {
        knowledge::StoreSettings settings;
        settings.folder = folder.path();
        // runProgram sets no password for the program, so the store must be made with the built-in
        // one to open in the runs below. The surrounding block closes the store before the first
        // run.
        settings.password = QStringLiteral("30417265");
        auto store = knowledge::KnowledgeStore::open(settings);
        ASSERT_TRUE(store);
        fill(*store);
    }
    const QStringList here = {QStringLiteral("--workdir"), folder.path(),
                              QStringLiteral("--suggest")};
    // The text is in half-width katakana while the entries use full-width, where ﾌﾟ is two
    // characters and プ is one. A match shows that the two forms are treated as equal.
    const ProgramRun run = suggest(here, "お疲れ様です。ﾌﾟﾘﾝﾀｰがｵﾌﾗｲﾝです。");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const auto rows = keysAndLines(run.out);
    ASSERT_EQ(rows.size(), 1U) << "the other printer entry shares only プリンター, which most hold";
    // The row has key 1 and stops before 二行目, the second line of the stored question.
    EXPECT_EQ(rows[0],
              std::pair(QStringLiteral("1"), QStringLiteral("プリンターがオフラインになる")));

    // This text touches both printer entries, with 詰まって where the entry has 詰まる. The paper jam
    // entry shares more with it and must come first.
    const QByteArray both = "プリンターで紙が詰まってからオフラインのままです";
    const auto two = keysAndLines(suggest(here, both).out);
    ASSERT_EQ(two.size(), 2U);
    EXPECT_EQ(two[0].first, QStringLiteral("2"));
    const ProgramRun one =
        suggest(here + QStringList{QStringLiteral("--limit"), QStringLiteral("1")}, both);
    EXPECT_EQ(one.exitCode, 0);
    // The limit must cut the same ranking after its first row, not produce another one.
    EXPECT_EQ(keysAndLines(one.out), std::vector{two[0]});
    // A code inside a sentence must lead to the entry that holds it. Only the first row is
    // checked, so others may follow.
    const ProgramRun code = suggest(here, "E-0427 と出ました");
    EXPECT_EQ(keysAndLines(code.out).front().first, QStringLiteral("3"));

    const ProgramRun nothing = suggest(here, "今日はいい天気");
    EXPECT_EQ(nothing.exitCode, 0) << "nothing relevant is no failure";
    EXPECT_EQ(nothing.out, QString());
    // Empty input is treated like a text without a match: status 0 and no output.
    const ProgramRun empty = suggest(here, "");
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_EQ(empty.out, QString());
}

TEST(SuggestCommand, FailsWithTheReasonWhenTheKnowledgeBaseCannotBeOpened) {
    testsupport::TestFolder folder;
    // The folder is new and has no store. A suggestion must report that with status 1 and name the
    // file, with nothing on standard output that a mail filter could take for an entry.
    const ProgramRun missing = suggest(
        {QStringLiteral("--workdir"), folder.path(), QStringLiteral("--suggest")}, "プリンター");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, QString());
    EXPECT_TRUE(missing.err.contains(QStringLiteral("Kwib.mdb"))) << missing.err.toStdString();

    // These are usage errors, so they give 2 instead of 1: a limit without --suggest, a limit of
    // zero and a limit that is no number.
    for (const QStringList& usage :
         {QStringList{QStringLiteral("--limit"), QStringLiteral("3")},
          QStringList{QStringLiteral("--suggest"), QStringLiteral("--limit"), QStringLiteral("0")},
          QStringList{QStringLiteral("--suggest"), QStringLiteral("--limit"), QStringLiteral("x")}})
        EXPECT_EQ(suggest(usage, "").exitCode, 2) << usage.join(QLatin1Char(' ')).toStdString();
}

TEST(SuggestCommand, RanksTheSameOnAServerAndNeverPrintsItsPassword) {
    testsupport::PgTestServer server({});
    ASSERT_TRUE(server.started()) << server.startError().toStdString();
    const QString secret = QStringLiteral("suggest-secret-5");
    ASSERT_TRUE(server.createRole(QStringLiteral("kwib"), secret));
    ASSERT_TRUE(server.createDatabase(QStringLiteral("kwib"), QStringLiteral("kwib")));
    const QString url =
        QStringLiteral("postgresql://kwib:%1@127.0.0.1:%2/kwib").arg(secret).arg(server.port());
    testsupport::TestFolder folder;
    knowledge::StoreSettings local;
    local.folder = folder.path();
    local.password = QStringLiteral("30417265");
    knowledge::StoreSettings remote;
    // An address in the settings selects the server in place of a folder.
    remote.serverConnection = url;
    auto file = knowledge::KnowledgeStore::open(local);
    auto onServer = knowledge::KnowledgeStore::open(remote);
    ASSERT_TRUE(file && onServer);
    // Both stores are new and are filled by the same function, so equal entries have equal keys
    // and the outputs can be compared as text.
    fill(*file);
    fill(*onServer);

    const QStringList here = {QStringLiteral("--workdir"), folder.path(),
                              QStringLiteral("--suggest")};
    const QByteArray report = "プリンターの紙が詰まってオフラインになりました";
    const ProgramRun fromFile = suggest(here, report);
    // Only the address differs from the run before. The folder still holds a filled store, so the
    // setting must win over it.
    const ProgramRun fromServer = suggest(here, report, url);
    EXPECT_EQ(fromServer.exitCode, 0) << fromServer.err.toStdString();
    // Without this check, two empty outputs would pass as the same ranking.
    EXPECT_FALSE(fromServer.out.isEmpty());
    EXPECT_EQ(fromServer.out, fromFile.out) << "the same entries rank the same on both engines";

    // Port 1 is one where no server is expected to listen. The address still carries the password,
    // so the connection error is tested for it as well.
    const QString unreachable = QStringLiteral("postgresql://kwib:%1@127.0.0.1:1/kwib").arg(secret);
    const ProgramRun down = suggest(here, report, unreachable);
    // The local store could have answered, so status 1 shows that the program does not fall back
    // to it when the server is down.
    EXPECT_EQ(down.exitCode, 1);
    EXPECT_FALSE(down.err.isEmpty());
    for (const ProgramRun& run : {fromServer, down})
        EXPECT_FALSE((run.out + run.err).contains(secret)) << "the password is never printed";
}
