/*
 * Checks how the computer name and the start folder are obtained, and how paths are resolved
 * against that folder. A host name arrives as optional bytes, is cut to a short name or rejected
 * as a whole, and ends up in StartFacts beside the current folder. The host name reader can be
 * passed in, so a test can supply a fixed name or a failed read.
 */
#include "platform/system/ComputerName.h"

#include "reportmail/StartFacts.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QSysInfo>
#include <gtest/gtest.h>

using platform::computerNameFromHostName;

TEST(ComputerName, IsTheFirstLabelOfAtMostFifteenCharacters) {
    struct Row {
        std::optional<QByteArray> hostName;
        QString expected;
    };
    // The cut counts characters, not bytes: the six UTF-8 bytes of one row make two characters.
    // The long name stops after "averyveryverylo", which is 15 characters, and a name of exactly
    // 15 is kept whole.
    const Row rows[] = {
        {QByteArray("desk-pc01.example.co.jp"), QStringLiteral("desk-pc01")},
        {QByteArray("PC1"), QStringLiteral("PC1")},
        {QByteArray("averyveryverylonghostname.local"), QStringLiteral("averyveryverylo")},
        {QByteArray("exactly15chars_"), QStringLiteral("exactly15chars_")},
        {QByteArray("\xE7\xAA\x93\xE5\x8F\xA3"), QStringLiteral("窓口")},
        {QByteArray(), QString()},
        {std::nullopt, QString()},
        // Characters that would move the screen copy's file elsewhere give no name at all.
        {QByteArray("../etc"), QString()},
        {QByteArray("a/b"), QString()},
        {QByteArray("a\\b"), QString()},
        {QByteArray("a\tb"), QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.hostName.value_or("(unreadable)").toStdString());
        EXPECT_EQ(computerNameFromHostName(row.hostName), row.expected);
    }
}

TEST(ComputerName, ReadsThisMachinesHostName) {
    // Works out the expected name from Qt's own host name, so that the test does not depend on the
    // machine it runs on.
    const QString expected = QSysInfo::machineHostName().section(QLatin1Char('.'), 0, 0).left(15);
    EXPECT_EQ(platform::readComputerName(), expected);
    EXPECT_EQ(platform::readComputerName([] { return std::optional<QByteArray>(); }), QString());
}

TEST(StartFacts, CapturesTheCurrentFolderAndTheComputerName) {
    testsupport::TestFolder folder;
    // Locals are destroyed in reverse order, so the guard ends while the folder object still
    // exists; keep the two declarations in this order.
    testsupport::CurrentDirectoryGuard guard(folder.path());
    const reportmail::StartFacts facts =
        reportmail::captureStartFacts([] { return std::optional<QByteArray>("pc7.lan"); });
    // Both sides are made canonical because the current folder may be reported with symbolic links
    // resolved.
    EXPECT_EQ(QDir(facts.StartDirectory).canonicalPath(), QDir(folder.path()).canonicalPath());
    EXPECT_EQ(facts.ComputerName, QStringLiteral("pc7"));
}

TEST(StartFacts, AbsolutePathNameResolvesDotsOnTheText) {
    // Surplus ".." parts stop at the root: three of the four in "../../../../TMP" already reach
    // it, and the result is "/TMP".
    const std::pair<const char*, const char*> rows[] = {
        {"../TMP", "/srv/App/TMP"},  {"..", "/srv/App"},          {"./a/../b", "/srv/App/EXE/b"},
        {"/abs/./x/../y", "/abs/y"}, {"../../../../TMP", "/TMP"},
    };
    for (const auto& [path, expected] : rows) {
        SCOPED_TRACE(path);
        EXPECT_EQ(
            reportmail::absolutePathName(QStringLiteral("/srv/App/EXE"), QString::fromUtf8(path)),
            QString::fromUtf8(expected));
    }
    EXPECT_EQ(reportmail::siblingFolder(QStringLiteral("/"), QStringLiteral("TMP")),
              QStringLiteral("/TMP"));
    EXPECT_EQ(reportmail::parentFolder(QStringLiteral("/")), QStringLiteral("/"));
}
