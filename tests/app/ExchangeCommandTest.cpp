// `kwib --export FILE` and `kwib --import FILE` as a desk runs them: in a working folder, and
// on a server named by KWIB_DATABASE_URL that the test starts.
#include "ProgramRun.h"
#include "pgserver/PgTestServer.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

using apptest::ProgramRun;
using apptest::runProgram;

// A file that cannot be opened gives an empty array, the same as an empty file. The checks below
// still notice a missing export, because what they compare it with is known not to be empty.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// WriteOnly truncates, so earlier content is replaced, and a short write counts as failure. The
// file closes when the function returns, so a program started afterwards reads the complete bytes.
bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

TEST(ExchangeCommand, ImportsAndExportsInTheWorkingFolderWithTheirCounts) {
    testsupport::TestFolder folder;
    // The knowledge base gets a subfolder of its own. The folder above holds just the exchanged
    // files, and a later step needs it to have no Kwib.mdb.
    const QString work = folder.file(QStringLiteral("EXE"));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString sheet = folder.file(QStringLiteral("回答集.csv"));
    // The sheet is already in the form that an export writes, with a byte order mark and CRLF,
    // since the two are compared byte for byte below. Keys 3 and 9 would show a renumbering from
    // 1. Row 3 has a line break inside quotes and a bare empty last field, while row 9 has a
    // quoted empty answer, and both forms must survive.
    ASSERT_TRUE(write(sheet,
                      "\xEF\xBB\xBF№,質問,回答,資料\r\n3,印刷できない,\"電源を\r\n入れ直す\",\r\n"
                      "9,'=式,\"\",/srv/手順.pdf\r\n"));

    // Keeping the keys is what lets the later export match the sheet.
    const ProgramRun imported =
        runProgram({QStringLiteral("--workdir"), work, QStringLiteral("--import"), sheet,
                    QStringLiteral("--keep-keys")});
    EXPECT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    // The count is of entries, not lines: the sheet has four lines, but the header is no entry and
    // the quoted break joins two lines, which leaves 2. Passing both paths to one arg call keeps a
    // percent sign in the first from being taken as a place for the second.
    EXPECT_EQ(imported.out, QStringLiteral("2 件を %1 から %2 に取り込みました。\n")
                                .arg(sheet, QDir(work).filePath(QStringLiteral("Kwib.mdb"))));

    // The knowledge base now holds two entries, so an import without --append must be refused, say
    // that nothing changed and name the option that would allow it.
    const ProgramRun twice =
        runProgram({QStringLiteral("--workdir"), work, QStringLiteral("--import"), sheet});
    EXPECT_EQ(twice.exitCode, 1);
    EXPECT_TRUE(twice.err.contains(QStringLiteral("は変更していません。")))
        << twice.err.toStdString();
    EXPECT_TRUE(twice.err.contains(QStringLiteral("--append"))) << twice.err.toStdString();

    // An export replaces a file of the same name, and reads back as the file that came in.
    const QString out = folder.file(QStringLiteral("out.csv"));
    ASSERT_TRUE(write(out, "an older export"));
    const ProgramRun exported =
        runProgram({QStringLiteral("--workdir"), work, QStringLiteral("--export"), out});
    EXPECT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    EXPECT_EQ(exported.out, QStringLiteral("2 件を %1 に書き出しました。\n").arg(out));
    // One comparison covers the byte order mark, keys, quoting and line ends. It also shows that
    // the refused second import added no entries.
    EXPECT_EQ(bytesOf(out), bytesOf(sheet));

    const ProgramRun workbook =
        runProgram({QStringLiteral("--workdir"), work, QStringLiteral("--export"),
                    folder.file(QStringLiteral("out.xlsx"))});
    EXPECT_EQ(workbook.exitCode, 0) << workbook.err.toStdString();
    // An .xlsx file is a ZIP archive, which begins with these four bytes. Only the container is
    // checked here; the server test below reads a workbook back.
    EXPECT_TRUE(bytesOf(folder.file(QStringLiteral("out.xlsx"))).startsWith("PK\x03\x04"));

    // The file name's ending selects the format, so an unknown one must fail with a message that
    // names both accepted endings.
    const ProgramRun wrongKind =
        runProgram({QStringLiteral("--workdir"), work, QStringLiteral("--export"),
                    folder.file(QStringLiteral("out.txt"))});
    EXPECT_EQ(wrongKind.exitCode, 1);
    EXPECT_TRUE(wrongKind.err.contains(QStringLiteral(".csv か .xlsx")))
        << wrongKind.err.toStdString();

    // This names the folder above EXE, where no import has run.
    const ProgramRun nothingThere =
        runProgram({QStringLiteral("--workdir"), folder.path(), QStringLiteral("--export"), out});
    EXPECT_EQ(nothingThere.exitCode, 1) << "an export makes no knowledge base";
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("Kwib.mdb"))));

    // --keep-keys belongs to an import, so joining it to --export is a usage error. That gives
    // status 2, apart from the 1 of a command that was understood but failed.
    const ProgramRun usage =
        runProgram({QStringLiteral("--export"), out, QStringLiteral("--keep-keys")});
    EXPECT_EQ(usage.exitCode, 2);
    const ProgramRun help = runProgram({QStringLiteral("--help")});
    for (const char* option : {"--export FILE", "--import FILE", "--keep-keys", "--encoding ENC"})
        EXPECT_TRUE(help.out.contains(QLatin1String(option))) << option;
}

TEST(ExchangeCommand, MovesAWorkbookThroughTheServerNamedByTheSetting) {
    testsupport::PgTestServer server({});
    ASSERT_TRUE(server.started()) << server.startError().toStdString();
    const QString secret = QStringLiteral("exchange-secret-5");
    ASSERT_TRUE(server.createRole(QStringLiteral("kwib"), secret));
    ASSERT_TRUE(server.createDatabase(QStringLiteral("kwib"), QStringLiteral("kwib")));
    // The second database starts empty, so what it holds at the end can only have come through the
    // workbook.
    ASSERT_TRUE(server.createDatabase(QStringLiteral("copy"), QStringLiteral("kwib")));
    // The address stops at the slash, and each run appends the database it wants.
    const QString url =
        QStringLiteral("postgresql://kwib:%1@127.0.0.1:%2/").arg(secret).arg(server.port());

    testsupport::TestFolder folder;
    const QString sheet = folder.file(QStringLiteral("in.csv"));
    // This sheet has no key column, no 資料 column and no byte order mark, so the import must number
    // the entries itself and do without the missing field.
    ASSERT_TRUE(write(sheet, "質問,回答\r\n一,\"行\r\n行\"\r\n二,\"\"\r\n"));
    const ProgramRun imported =
        runProgram({QStringLiteral("--workdir"), folder.path(), QStringLiteral("--import"), sheet},
                   url + QStringLiteral("kwib"));
    EXPECT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    // On a server the message gives a general name in place of a path, so the address with its
    // password stays out of it.
    EXPECT_EQ(
        imported.out,
        QStringLiteral("2 件を %1 から サーバーのナレッジベース に取り込みました。\n").arg(sheet));
    const QString workbook = folder.file(QStringLiteral("out.xlsx"));
    const ProgramRun exported = runProgram(
        {QStringLiteral("--workdir"), folder.path(), QStringLiteral("--export"), workbook},
        url + QStringLiteral("kwib"));
    EXPECT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    const ProgramRun copied =
        runProgram({QStringLiteral("--workdir"), folder.path(), QStringLiteral("--import"),
                    workbook, QStringLiteral("--keep-keys")},
                   url + QStringLiteral("copy"));
    EXPECT_EQ(copied.exitCode, 0) << copied.err.toStdString();
    // The copy is exported as CSV because its bytes can be written out in full as the expected
    // value, unlike those of a workbook.
    const QString back = folder.file(QStringLiteral("back.csv"));
    const ProgramRun again =
        runProgram({QStringLiteral("--workdir"), folder.path(), QStringLiteral("--export"), back},
                   url + QStringLiteral("copy"));
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    // Compared with in.csv, the export has gained the mark, keys 1 and 2 and an empty 資料 field.
    // The second answer is still a quoted empty string, so the workbook kept it apart from an
    // absent value.
    EXPECT_EQ(bytesOf(back),
              QByteArray("\xEF\xBB\xBF№,質問,回答,資料\r\n1,一,\"行\r\n行\",\r\n2,二,\"\",\r\n"));
    // The runs were given this folder as their working folder, yet with a server set they must not
    // make a local store in it.
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("Kwib.mdb"))));
    for (const ProgramRun& run : {imported, exported, copied, again})
        EXPECT_FALSE((run.out + run.err).contains(secret)) << "the password is never printed";
}
