// `kwib --copy-store FROM TO` as an administrator runs it, against a PostgreSQL server that
// the test starts.
#include "ProgramRun.h"
#include "knowledge/store/KnowledgeStore.h"
#include "pgserver/PgTestServer.h"
#include "support/TestFolder.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

using apptest::ProgramRun;
using apptest::runProgram;

} // namespace

// One story whose steps build on each other: a local file with two entries is copied to the
// server, the same copy is refused the second time, and the server's copy is written to a new
// file. The order matters, as the refusal needs the filled target and the way back needs its
// entries.
TEST(CopyStoreCommand, MovesAKnowledgeBaseToTheServerAndBackWithItsCount) {
    testsupport::PgTestServer server({});
    ASSERT_TRUE(server.started()) << server.startError().toStdString();
    // Unusual enough that finding it in the output at the end can only mean the password was
    // printed.
    const QString secret = QStringLiteral("copy-secret-3");
    ASSERT_TRUE(server.createRole(QStringLiteral("kwib"), secret));
    ASSERT_TRUE(server.createDatabase(QStringLiteral("kwib"), QStringLiteral("kwib")));
    const QString url =
        QStringLiteral("postgresql://kwib:%1@127.0.0.1:%2/kwib").arg(secret).arg(server.port());

    testsupport::TestFolder folder;
    const QString local = folder.file(QStringLiteral("Kwib.mdb"));
    {
        // The store lives only in this block, so the test no longer holds it when the program is
        // run on the same file.
        knowledge::StoreSettings settings;
        settings.folder = folder.path();
        settings.password = QStringLiteral("30417265");
        auto store = knowledge::KnowledgeStore::open(settings);
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->addEntry(QStringLiteral("質問"), QStringLiteral("回答"), std::nullopt));
        // The second entry differs from the first on purpose: it has a line break in the answer
        // and a material, so both kinds of entry go through the copy.
        ASSERT_TRUE(store->addEntry(QStringLiteral("二"), QStringLiteral("行\r\n行"),
                                    QStringLiteral("/m")));
    }

    ProgramRun toServer = runProgram({QStringLiteral("--copy-store"), local, url});
    EXPECT_EQ(toServer.exitCode, 0) << toServer.err.toStdString();
    EXPECT_EQ(toServer.out, QStringLiteral("2 件をコピーしました。\n"));

    ProgramRun again = runProgram({QStringLiteral("--copy-store"), local, url});
    EXPECT_EQ(again.exitCode, 1) << "a target that holds entries is refused";
    EXPECT_TRUE(again.err.contains(QStringLiteral("既に項目があります")))
        << again.err.toStdString();

    const QString back = folder.file(QStringLiteral("back.mdb"));
    ProgramRun toFile = runProgram({QStringLiteral("--copy-store"), url, back});
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err.toStdString();
    EXPECT_EQ(toFile.out, QStringLiteral("2 件をコピーしました。\n"));

    ProgramRun missing =
        runProgram({QStringLiteral("--copy-store"), folder.file(QStringLiteral("none.mdb")), back});
    EXPECT_EQ(missing.exitCode, 1);
    // Only one of the two operands is given. That is a usage error with status 2, while a copy
    // that was understood but could not be done ends with 1.
    ProgramRun usage = runProgram({QStringLiteral("--copy-store"), local});
    EXPECT_EQ(usage.exitCode, 2);

    // Standard output and error output are searched together, for the failed runs as well as the
    // good ones, because an error message could quote the URL with the password in it.
    for (const ProgramRun& run : {toServer, again, toFile, missing, usage})
        EXPECT_FALSE((run.out + run.err).contains(secret)) << "the password is never printed";
}
