// The frames that carry a table from the reading process to the program: what goes in comes out
// exactly, in whatever pieces it arrives, and bytes that are not a whole frame end the reading.
#include "platform/legacy/LegacyFrames.h"

#include <QtEndian>
#include <gtest/gtest.h>

using platform::LegacyFrame;
using platform::LegacyFrameReader;
using platform::LegacyRow;

namespace {

// The length is four bytes, little-endian, and counts the body only: "X" becomes 01 00 00 00 58.
// Taking any body lets the cases below send malformed ones.
QByteArray frame(QByteArrayView body) {
    QByteArray bytes(4, '\0');
    qToLittleEndian(static_cast<quint32>(body.size()), bytes.data());
    return bytes + body.toByteArray();
}

} // namespace

TEST(LegacyFrames, CarryFactsRowsAndTheEndExactlyWhateverThePieces) {
    QString unpaired = QStringLiteral("a");
    unpaired.append(QChar(0xd800)); // a lone surrogate stays as it was read
    // NULL and empty text are different alternatives of the value and compare unequal, so one
    // coming back as the other fails the test. The 70,000 characters are more than a 16-bit length
    // could count.
    const std::vector<LegacyRow> rows = {
        {std::int64_t{1}, QStringLiteral("質問\r\n回答"), nullptr, QString()},
        {std::int64_t{-2147483648LL}, unpaired, QString(70000, QChar(0x3042)), nullptr},
    };
    QByteArray bytes;
    platform::appendFactsFrame(bytes, {259, 1001});
    for (const LegacyRow& row : rows)
        platform::appendRowFrame(bytes, row);
    platform::appendEndFrame(
        bytes, platform::Error{static_cast<int>(platform::LegacyReadFailure::CountMismatch),
                               QStringLiteral("行数")});

    // Single bytes split even the length prefix, while the last size delivers all four frames in
    // one append.
    for (const qsizetype piece : {qsizetype{1}, qsizetype{7}, bytes.size()}) {
        SCOPED_TRACE(piece);
        LegacyFrameReader reader(4);
        std::vector<LegacyFrame> frames;
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            reader.append(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
            // One append can complete several frames, so the reader is drained before the next
            // piece. A good result without a frame means that more bytes are needed.
            for (;;) {
                auto next = reader.next();
                ASSERT_TRUE(next) << next.error().message.toStdString();
                if (!next.value())
                    break;
                frames.push_back(std::move(*next.value()));
            }
        }
        EXPECT_EQ(reader.pending(), 0);
        ASSERT_EQ(frames.size(), 4u);
        EXPECT_EQ(frames[0].kind, LegacyFrame::Kind::Facts);
        EXPECT_EQ(frames[0].facts.rowCount, 259);
        EXPECT_EQ(frames[0].facts.lastAutonumber, 1001);
        EXPECT_EQ(frames[1].row, rows[0]);
        EXPECT_EQ(frames[2].row, rows[1]);
        ASSERT_EQ(frames[3].kind, LegacyFrame::Kind::End);
        // The failure travels as the frame's content: next() itself succeeded, and the status
        // inside is the failed one.
        ASSERT_FALSE(frames[3].end);
        EXPECT_EQ(frames[3].end.error().code,
                  static_cast<int>(platform::LegacyReadFailure::CountMismatch));
        EXPECT_EQ(frames[3].end.error().message, QStringLiteral("行数"));
    }
}

TEST(LegacyFrames, BytesThatAreNotAWholeFrameEndTheReading) {
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // No body follows these four bytes: the length alone must be refused rather than waited for.
    QByteArray hugeLength(4, '\0');
    qToLittleEndian(static_cast<quint32>(platform::LargestLegacyFrame + 1), hugeLength.data());
    // Sizes are given explicitly because the bodies contain zero bytes, where a C string would
    // end. The overlong text claims 0x7fffffff and has nothing behind it.
    const Case cases[] = {
        {"an empty frame", frame({})},
        {"a length past the largest frame", hugeLength},
        {"an unknown kind", frame("X")},
        {"facts cut short", frame(QByteArray("F\1\0\0\0", 5))},
        {"facts with bytes after them", frame(QByteArray("F", 1) + QByteArray(17, '\0'))},
        {"a row of three values for four columns", frame(QByteArray("R\3\0\0\0\0\0\0", 8))},
        {"an unknown value tag", frame(QByteArray("R\4\0\0\0\7", 6))},
        {"a text longer than its frame", frame(QByteArray("R\4\0\0\0\2\xff\xff\xff\x7f", 10))},
        {"an end whose reason is no failure", frame(QByteArray("E\x63\0\0\0\0\0\0\0", 9))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LegacyFrameReader reader(4);
        reader.append(c.bytes);
        auto next = reader.next();
        // Waiting for more bytes would count as success here, so a reader that merely stalls on
        // bad input fails the test.
        ASSERT_FALSE(next);
        EXPECT_EQ(next.error().code, static_cast<int>(platform::LegacyReadFailure::Damaged));
    }
}
