/*
 * Checks the format of the log's timestamp, then what SendLog leaves on disk: created file,
 * appended lines, encoding and failures. SetUp makes EXE and TMP side by side, and the log is
 * given EXE and finds its file through the sibling TMP. Each call of log() builds a new SendLog,
 * so lines that follow one another prove that appending rests on the file and not on the object.
 * The clock lambda reads the fixture's now when it is called, so a test moves time by assigning
 * now.
 */
#include "reportmail/send/SendLog.h"

#include "platform/text/TextCodec.h"
#include "support/FileBytes.h"
#include "support/TestFolder.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace reportmail;
using reportmailtest::readBytes;

namespace {

// A program folder EXE with its sibling TMP, and a clock the test sets.
class SendLogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("EXE")));
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("TMP")));
    }
    QString exe() const { return root.file(QStringLiteral("EXE")); }
    QString logFile() const { return root.file(QStringLiteral("TMP/トラブル対応Mail送信.Log")); }
    SendLog log() const {
        // The lambda keeps a pointer to the fixture, so the returned log must not outlive the
        // test.
        return SendLog(exe(), [this] { return now; });
    }

    testsupport::TestFolder root;
    QDateTime now{QDate(2024, 3, 5), QTime(7, 8, 9)};
};

} // namespace

TEST(SendLogTimestamp, IsZeroPaddedOnTheTwentyFourHourClock) {
    EXPECT_EQ(sendLogTimestamp(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59))),
              QStringLiteral("2024/12/31 23:59:59 "));
    EXPECT_EQ(sendLogTimestamp(QDateTime(QDate(2025, 1, 2), QTime(0, 0, 0))),
              QStringLiteral("2025/01/02 00:00:00 "));
    EXPECT_EQ(sendLogTimestamp(QDateTime(QDate(2024, 7, 1), QTime(13, 5, 7))),
              QStringLiteral("2024/07/01 13:05:07 "));
}

TEST_F(SendLogFixture, FirstCallCreatesTheFileWithOneShiftJisLine) {
    ASSERT_FALSE(QFile::exists(logFile()));
    auto written = log().WriteSendLog(QStringLiteral("メール送信 トラブル対応Mail送信(X) 開始"));
    ASSERT_TRUE(written) << written.error().message.toStdString();
    EXPECT_EQ(log().path(), exe() + QStringLiteral("/../TMP/トラブル対応Mail送信.Log"));
    // メール送信 and 開始 in code page 932.
    EXPECT_EQ(readBytes(logFile()),
              QByteArray("2024/03/05 07:08:09 \x83\x81\x81\x5b\x83\x8b\x91\x97\x90\x4d "
                         "\x83\x67\x83\x89\x83\x75\x83\x8b\x91\xce\x89\x9e"
                         "Mail\x91\x97\x90\x4d(X) \x8a\x4a\x8e\x6e\r\n"));
}

TEST_F(SendLogFixture, AppendsLinesInOrderAndKeepsTextsAsGiven) {
    ASSERT_TRUE(log().WriteSendLog(QStringLiteral("メール送信エラー")));
    // 07:08:09 plus 61 seconds gives 07:09:10, so both the seconds and the carry into the minutes
    // show in the second line.
    now = now.addSecs(61);
    // A null text still makes a line: the timestamp, its trailing space and the line end.
    ASSERT_TRUE(log().WriteSendLog(QString()));
    now = now.addSecs(1);
    // The line break inside the text is kept, and what follows it gets no timestamp of its own.
    ASSERT_TRUE(log().WriteSendLog(QStringLiteral("first\r\nsecond")));
    auto decoded = platform::decodeShiftJis(readBytes(logFile()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded.value(), QStringLiteral("2024/03/05 07:08:09 メール送信エラー\r\n"
                                              "2024/03/05 07:09:10 \r\n"
                                              "2024/03/05 07:09:11 first\r\nsecond\r\n"));
}

TEST_F(SendLogFixture, CharacterShiftJisCannotHoldIsWrittenAsAQuestionMark) {
    // ① is in code page 932 (NEC row 13); the emoji and the Hangul syllable are not.
    ASSERT_TRUE(log().WriteSendLog(QStringLiteral("①😀한x")));
    // The emoji takes two UTF-16 units but gives one question mark, so the two marks stand for the
    // emoji and the Hangul syllable.
    EXPECT_EQ(readBytes(logFile()), QByteArray("2024/03/05 07:08:09 \x87\x40??x\r\n"));
}

TEST_F(SendLogFixture, MissingTmpFolderIsMadeByTheFirstLine) {
    ASSERT_TRUE(QDir(root.file(QStringLiteral("TMP"))).removeRecursively());
    auto written = log().WriteSendLog(QStringLiteral("x"));
    ASSERT_TRUE(written) << written.error().message.toStdString();
    EXPECT_EQ(readBytes(logFile()), QByteArray("2024/03/05 07:08:09 x\r\n"));

    // Where TMP cannot be made the line is a failure that names what went wrong.
    ASSERT_TRUE(QDir(root.file(QStringLiteral("TMP"))).removeRecursively());
    // A plain file named TMP takes the folder's place, so the folder cannot be made whatever
    // rights the test runs with.
    QFile blocker(root.file(QStringLiteral("TMP")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    written = log().WriteSendLog(QStringLiteral("x"));
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().message.startsWith(QStringLiteral("送信ログを書き込めません。")))
        << written.error().message.toStdString();
}

TEST_F(SendLogFixture, LogThatCannotBeOpenedForWritingIsAFailure) {
    // A folder bearing the log's name makes the open fail even for a user who may write anywhere.
    ASSERT_TRUE(
        QDir(root.file(QStringLiteral("TMP"))).mkdir(QStringLiteral("トラブル対応Mail送信.Log")));
    EXPECT_FALSE(log().WriteSendLog(QStringLiteral("x")));
}
