// Unsent messages of several desk programs that share one TMP folder, each program a process
// of its own.
#include "support/FileBytes.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using reportmailtest::readBytes;

// The numbers have to agree at the end: 12 programs with 5 messages make 60 different paths told
// and 60 files on disk. A message overwritten by another program shows up here even when both
// programs exit with 0.
TEST(UnsentMessage, ProgramsFailingAtTheSameMomentKeepEveryMessage) {
    testsupport::TestFolder root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("EXE")));
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("TMP")));
    const QString go = root.file(QStringLiteral("go"));
    constexpr int programs = 12;
    constexpr int each = 5;
    std::vector<std::unique_ptr<QProcess>> children;
    for (int p = 0; p < programs; ++p) {
        auto child = std::make_unique<QProcess>();
        child->start(QStringLiteral(KWIB_UNSENT_CHILD),
                     {root.file(QStringLiteral("EXE")), QStringLiteral("desk%1").arg(p),
                      QString::number(each), go});
        // The go file is written after this loop, so the time a process takes to start does not
        // spread the saves out.
        ASSERT_TRUE(child->waitForStarted());
        children.push_back(std::move(child));
    }
    reportmailtest::writeBytes(go, "");

    // A set, so a path told to two programs counts once and pulls the total below 60.
    QSet<QString> told;
    for (int p = 0; p < programs; ++p) {
        QProcess& child = *children[p];
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
        const QStringList paths =
            QString::fromLocal8Bit(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(paths.size(), each);
        for (int i = 0; i < each; ++i) {
            // Each program was told the path of its own message.
            const QString subject = QStringLiteral("desk%1-%2").arg(p).arg(i);
            // Line i belongs to message i because the child saves them one after another. The line
            // breaks on both sides make the whole Subject line match, not just its beginning.
            EXPECT_TRUE(readBytes(QDir::fromNativeSeparators(paths[i]))
                            .contains("\r\nSubject: " + subject.toLatin1() + "\r\n"))
                << paths[i].toStdString() << " does not hold " << subject.toStdString();
            told.insert(paths[i]);
        }
    }
    EXPECT_EQ(told.size(), programs * each);
    const QStringList saved = QDir(root.file(QStringLiteral("TMP")))
                                  .entryList({QStringLiteral("未送信メール_*.eml")}, QDir::Files);
    EXPECT_EQ(saved.size(), programs * each) << saved.join(u' ').toStdString();
}
