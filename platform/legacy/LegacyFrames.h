#pragma once

#include "platform/legacy/LegacyTableReader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace platform {

// What the reading process (kwib-legacy-reader) tells the program, over a pipe, as frames: a
// 4-byte little-endian length of the rest of the frame, one byte saying what it is, then its
// fields, all little-endian:
//   'F' the table's facts: row count (i64), last autonumber (i64); first, once the table is found
//   'R' one row: the number of values (u32), then each value as a tag byte and its bytes:
//       0 NULL; 1 a whole number (i64); 2 a text: its length in UTF-16 code units (u32) and the
//       code units, so that every text arrives exactly as it was read
//   'E' the end: a LegacyReadFailure (i32, 0 when every row was read) and its message (a text
//       as above); the last frame, also in place of the facts when the table cannot be read.
// The program trusts none of it: a frame that does not decode whole ends the reading.
struct LegacyFrame {
    enum class Kind { Facts, Row, End };
    Kind kind = Kind::End;
    LegacyTableReader::Facts facts;
    LegacyRow row;
    Status end = success();
};

void appendFactsFrame(QByteArray& out, const LegacyTableReader::Facts& facts);
void appendRowFrame(QByteArray& out, const LegacyRow& row);
void appendEndFrame(QByteArray& out, const Status& end);

// The largest frame the program accepts: one row with memos of many millions of characters fits,
// while a damaged length cannot make the program set aside more memory than that.
inline constexpr qsizetype LargestLegacyFrame = qsizetype{128} << 20;

// Takes what the reading process wrote, in whatever pieces it comes, and hands back its frames.
class LegacyFrameReader {
public:
    // `columns`: the number of values each row must have.
    explicit LegacyFrameReader(std::size_t columns);

    void append(QByteArrayView bytes);

    // The next whole frame; nothing while part of it has yet to come; an Error when the bytes
    // are not a frame of that form (the reading is over then).
    Result<std::optional<LegacyFrame>> next();

    // Bytes taken that are not yet part of a whole frame.
    qsizetype pending() const { return buffer_.size() - start_; }

private:
    std::size_t columns_;
    QByteArray buffer_;
    qsizetype start_ = 0;
};

} // namespace platform
