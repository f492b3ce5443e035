// The local engine's connection keeps statements prepared between runs: these check that a kept
// statement gives the same answers as a fresh one would, also nested, after an error, past the
// number kept, and after the schema changed, and that a finished run leaves no read open.
#include "platform/store/SqlDatabase.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::SqlDatabase;
using platform::SqlRow;

namespace {

class SqlCipherConnectionTest : public ::testing::Test {
protected:
    SqlDatabase open() {
        SqlDatabase::OpenOptions options;
        options.path = folder_.filePath(QStringLiteral("test.db"));
        options.key = QStringLiteral("test key");
        options.create = true;
        options.busyTimeoutMs = 0;
        auto db = SqlDatabase::open(options);
        EXPECT_TRUE(db.ok()) << (db ? "" : qPrintable(db.error().message));
        return std::move(db).value();
    }

    static std::vector<std::int64_t> numbers(SqlDatabase& db, const QString& sql,
                                             const platform::SqlParams& params = {}) {
        std::vector<std::int64_t> found;
        auto read =
            db.query(sql, params, [&](const SqlRow& row) { found.push_back(row.integer(0)); });
        EXPECT_TRUE(read.ok());
        return found;
    }

    QTemporaryDir folder_;
};

const QString AtLeast = QStringLiteral("SELECT n FROM t WHERE n >= ? ORDER BY n");

TEST_F(SqlCipherConnectionTest, AStatementRunAgainInsideItsOwnRowsAnswersBothRuns) {
    SqlDatabase db = open();
    ASSERT_TRUE(db.execute(QStringLiteral("CREATE TABLE t (n INTEGER)")).ok());
    for (std::int64_t n = 1; n <= 3; ++n)
        ASSERT_TRUE(db.execute(QStringLiteral("INSERT INTO t VALUES (?)"), {n}).ok());

    std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>> seen;
    auto outer = db.query(AtLeast, {std::int64_t{2}}, [&](const SqlRow& row) {
        seen.emplace_back(row.integer(0), numbers(db, AtLeast, {row.integer(0)}));
    });
    ASSERT_TRUE(outer.ok());
    const decltype(seen) expected{{2, {2, 3}}, {3, {3}}};
    EXPECT_EQ(seen, expected);
    // And the kept statement takes new values afterwards.
    EXPECT_EQ(numbers(db, AtLeast, {std::int64_t{1}}), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(SqlCipherConnectionTest, KeptStatementsStayRightPastHowManyAreKeptAndAfterErrors) {
    SqlDatabase db = open();
    ASSERT_TRUE(db.execute(QStringLiteral("CREATE TABLE t (n INTEGER PRIMARY KEY)")).ok());
    const QString insert = QStringLiteral("INSERT INTO t VALUES (?)");
    ASSERT_TRUE(db.execute(insert, {std::int64_t{7}}).ok());
    // A failed run (the key exists) leaves the statement usable and its value not kept.
    EXPECT_FALSE(db.execute(insert, {std::int64_t{7}}).ok());
    ASSERT_TRUE(db.execute(insert, {std::int64_t{8}}).ok());
    EXPECT_EQ(numbers(db, QStringLiteral("SELECT n FROM t ORDER BY n")),
              (std::vector<std::int64_t>{7, 8}));

    // Twenty different statements, twice round: more than the connection keeps.
    for (int round = 0; round < 2; ++round)
        for (std::int64_t plus = 0; plus < 20; ++plus)
            EXPECT_EQ(numbers(db, QStringLiteral("SELECT n + %1 FROM t ORDER BY n").arg(plus)),
                      (std::vector<std::int64_t>{7 + plus, 8 + plus}));
}

TEST_F(SqlCipherConnectionTest, AKeptStatementFollowsAChangedTable) {
    SqlDatabase db = open();
    const QString select = QStringLiteral("SELECT * FROM t");
    ASSERT_TRUE(db.execute(QStringLiteral("CREATE TABLE t (a INTEGER)")).ok());
    ASSERT_TRUE(db.execute(QStringLiteral("INSERT INTO t VALUES (1)")).ok());
    EXPECT_EQ(numbers(db, select), std::vector<std::int64_t>{1});

    ASSERT_TRUE(db.execute(QStringLiteral("DROP TABLE t")).ok());
    ASSERT_TRUE(db.execute(QStringLiteral("CREATE TABLE t (b INTEGER, c TEXT)")).ok());
    ASSERT_TRUE(db.execute(QStringLiteral("INSERT INTO t VALUES (5, 'x')")).ok());
    int columns = 0;
    ASSERT_TRUE(db.query(select, {}, [&](const SqlRow& row) {
                      EXPECT_EQ(row.integer(0), 5);
                      EXPECT_EQ(row.text(1), QStringLiteral("x"));
                      ++columns;
                  }).ok());
    EXPECT_EQ(columns, 1);
}

TEST_F(SqlCipherConnectionTest, AFinishedQueryKeepsNoReadOpenAgainstAnotherWriter) {
    SqlDatabase reader = open();
    ASSERT_TRUE(reader.execute(QStringLiteral("CREATE TABLE t (n INTEGER)")).ok());
    ASSERT_TRUE(reader.execute(QStringLiteral("INSERT INTO t VALUES (1)")).ok());
    EXPECT_EQ(numbers(reader, QStringLiteral("SELECT n FROM t")), std::vector<std::int64_t>{1});

    // Another connection may take the file for itself at once (no wait allowed): the reader's
    // kept statement was reset when its run ended.
    SqlDatabase writer = open();
    ASSERT_TRUE(writer.execute(QStringLiteral("BEGIN EXCLUSIVE")).ok());
    ASSERT_TRUE(writer.execute(QStringLiteral("INSERT INTO t VALUES (2)")).ok());
    ASSERT_TRUE(writer.execute(QStringLiteral("COMMIT")).ok());
    EXPECT_EQ(numbers(reader, QStringLiteral("SELECT n FROM t")),
              (std::vector<std::int64_t>{1, 2}));
}

} // namespace
