/*
 * Runs appendToFile against real paths and compares the bytes on disk with what was passed in. The
 * threaded test hands it one shared path, then rebuilds each expected line from the numbers at
 * that line's start.
 */
#include "platform/system/AppendFile.h"

#include "support/FileBytes.h"
#include "support/TestFolder.h"

#include <QSet>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using platform::appendToFile;
using reportmailtest::readBytes;

TEST(AppendFile, CreatesThenAppends) {
    testsupport::TestFolder folder;
    const QString path = folder.file(QStringLiteral("ログ.txt"));
    ASSERT_TRUE(appendToFile(path, "one\r\n"));
    // Empty input still has to succeed and add nothing.
    ASSERT_TRUE(appendToFile(path, QByteArray()));
    ASSERT_TRUE(appendToFile(path, "two\r\n"));
    EXPECT_EQ(readBytes(path), QByteArray("one\r\ntwo\r\n"));
}

TEST(AppendFile, WriteThatFailsIsReported) {
    // /dev/full accepts the open and fails every write with "no space left".
    auto full = appendToFile(QStringLiteral("/dev/full"), "line\r\n");
    ASSERT_FALSE(full);
    EXPECT_TRUE(full.error().message.contains(QStringLiteral("/dev/full")));

    testsupport::TestFolder folder;
    // The parent folder does not exist, so the append must fail and not create it.
    EXPECT_FALSE(appendToFile(folder.file(QStringLiteral("missing/log.txt")), "x"));
}

TEST(AppendFile, WritersAppendingAtOnceNeverSplitALine) {
    testsupport::TestFolder folder;
    const QString path = folder.file(QStringLiteral("shared.log"));
    constexpr int Writers = 8;
    constexpr int LinesEach = 200;
    // Longer than a pipe's atomic size, so only the append semantics keep the lines whole.
    const auto lineOf = [](int writer, int index) {
        return QByteArray::number(writer) + ':' + QByteArray::number(index) + ':' +
               QByteArray(6000, static_cast<char>('a' + writer)) + "\r\n";
    };
    std::vector<std::thread> threads;
    std::atomic<int> failures = 0;
    for (int w = 0; w < Writers; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < LinesEach; ++i) {
                if (!appendToFile(path, lineOf(w, i)))
                    ++failures;
            }
        });
    }
    // The threads use this function's locals by reference, and the file is complete only after all
    // have joined.
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_EQ(failures, 0);

    const QList<QByteArray> lines = readBytes(path).split('\n');
    // 8 × 200 lines each end in "\n", so splitting gives 1600 parts and one empty part after the
    // last.
    ASSERT_EQ(lines.size(), Writers * LinesEach + 1);
    EXPECT_TRUE(lines.last().isEmpty());
    QSet<QByteArray> seen;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> parts = lines.at(i).split(':');
        ASSERT_EQ(parts.size(), 3) << "line " << i;
        const int writer = parts.at(0).toInt();
        EXPECT_EQ(lines.at(i) + '\n', lineOf(writer, parts.at(1).toInt())) << "line " << i;
        seen.insert(parts.at(0) + ':' + parts.at(1));
    }
    // A repeated line hiding a lost one would keep the count right, but not this set's size.
    EXPECT_EQ(seen.size(), Writers * LinesEach);
}
