/*
 * Checks the log by its bytes on disk: solved and sentAfter write lines under a clock the test
 * holds, and the whole file is then compared with the expected Shift_JIS text. The log is given
 * the EXE folder and writes to TMP beside it; without TMP the call returns an error with a
 * message.
 */
#include "reportmail/suggest/SuggestionLog.h"

#include "platform/text/TextCodec.h"
#include "support/FileBytes.h"
#include "support/TestFolder.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace reportmail;
using reportmailtest::readBytes;

TEST(SuggestionLog, AppendsShiftJisLinesWithTheSendLogsTimeStamp) {
    testsupport::TestFolder root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("EXE")));
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("TMP")));
    QDateTime now(QDate(2024, 3, 5), QTime(17, 8, 9));
    const SuggestionLog log(root.file(QStringLiteral("EXE")), [&now] { return now; });
    EXPECT_EQ(log.path(),
              root.file(QStringLiteral("EXE")) + QStringLiteral("/../TMP/回答候補.Log"));

    ASSERT_TRUE(log.solved(12, QStringLiteral("プリンターが印刷しない")));
    // The log's clock reads this variable by reference. A day and 61 seconds turn 17:08:09 on the
    // 5th into 17:09:10 on the 6th.
    now = now.addSecs(3600 * 24 + 61);
    ASSERT_TRUE(log.sentAfter({3, 41}, QStringLiteral("請求書 ㈱山田")));
    ASSERT_TRUE(log.sentAfter({7}, QString()));

    // The 30 bytes compared first are 20 for the time and its blank, 5 for 解決 and a blank, 2 for №
    // and 3 for the number and a blank. The literal is split because the digits 12 would otherwise
    // be read into the hex escape.
    const QByteArray bytes = readBytes(root.file(QStringLiteral("TMP/回答候補.Log")));
    // № is 0x87 0x82 in code page 932, ㈱ 0x87 0x8D.
    EXPECT_EQ(bytes.left(30), QByteArray("2024/03/05 17:08:09 \x89\xf0\x8c\x88 \x87\x82"
                                         "12 "));
    auto expected = platform::encodeShiftJis(
        QStringLiteral("2024/03/05 17:08:09 解決 №12 プリンターが印刷しない\r\n"
                       "2024/03/06 17:09:10 送信 №3,№41 請求書 ㈱山田\r\n"
                       "2024/03/06 17:09:10 送信 №7 \r\n"));
    ASSERT_TRUE(expected);
    EXPECT_EQ(bytes, expected.value());
}

TEST(SuggestionLog, ALineThatCannotBeWrittenIsAFailure) {
    testsupport::TestFolder root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("EXE")));
    const SuggestionLog log(root.file(QStringLiteral("EXE")));
    const auto written = log.solved(1, QStringLiteral("件名"));
    ASSERT_FALSE(written) << "no TMP folder";
    EXPECT_TRUE(
        written.error().message.startsWith(QStringLiteral("回答候補の記録を書き込めません。")));
}
