/*
 * Encodes a table's facts, its rows and the final outcome as length-prefixed binary frames, and
 * decodes them again from a byte stream that may be cut at arbitrary points. On the writing side a
 * scope object puts the length in front of the fields appended while it lives. On the reading
 * side, bytes collect in a buffer and are taken off one whole frame at a time, with a cursor
 * checking the bounds of the fields. Tags, field order and integer widths must stay the same on
 * both sides, because the stream carries no version or field names.
 */
#include "platform/legacy/LegacyFrames.h"

#include <QtEndian>

namespace platform {

namespace {

constexpr char FactsKind = 'F';
constexpr char RowKind = 'R';
constexpr char EndKind = 'E';
constexpr quint8 NullTag = 0;
constexpr quint8 IntegerTag = 1;
constexpr quint8 TextTag = 2;
constexpr qsizetype LengthSize = 4;

// The width of T decides how many bytes go out, so callers cast to the exact type that the decoder
// later asks number() for.
template <typename T> void appendNumber(QByteArray& out, T value) {
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// A row's texts are most of what crosses the pipe: they go as one block of code units.
void appendText(QByteArray& out, const QString& text) {
    appendNumber(out, static_cast<quint32>(text.size()));
    const qsizetype at = out.size();
    // Resizing may move the buffer, so the write position is kept as an offset and data() is taken
    // only afterwards.
    out.resize(at + 2 * text.size());
    qToLittleEndian<quint16>(text.utf16(), text.size(), out.data() + at);
}

// Reserves the length field, and fills it in once the frame is complete.
class FrameBuilder {
public:
    FrameBuilder(QByteArray& out, char kind)
        : out_(out)
        , start_(out.size()) {
        appendNumber(out_, quint32{0});
        out_.append(kind);
    }
    // Runs when the append function returns, after its last field. The length counts the kind byte
    // but not itself: a facts frame stores 1 + 8 + 8 = 17 and takes 21 bytes.
    ~FrameBuilder() {
        qToLittleEndian(static_cast<quint32>(out_.size() - start_ - LengthSize),
                        out_.data() + start_);
    }
    FrameBuilder(const FrameBuilder&) = delete;
    FrameBuilder& operator=(const FrameBuilder&) = delete;

private:
    QByteArray& out_;
    // An offset, not a pointer, since the appends in between can reallocate the buffer.
    qsizetype start_;
};

// Reads a frame's fields in order; any read past its end leaves it failed.
class FieldReader {
public:
    explicit FieldReader(QByteArrayView bytes)
        : bytes_(bytes) {}

    // A failed read returns zero and makes later reads fail too, so a caller can read all its
    // fields and check whole() once.
    template <typename T> T number() {
        if (failed_ || bytes_.size() - at_ < static_cast<qsizetype>(sizeof(T))) {
            failed_ = true;
            return T{};
        }
        const T value = qFromLittleEndian<T>(bytes_.data() + at_);
        at_ += sizeof(T);
        return value;
    }

    QString text() {
        const quint32 units = number<quint32>();
        // Halving the bytes left avoids doubling a count that may be damaged, and the test comes
        // before the allocation. With 5 bytes left, 2 units fit and 3 fail.
        if (failed_ || (bytes_.size() - at_) / 2 < static_cast<qsizetype>(units)) {
            failed_ = true;
            return {};
        }
        QString text(static_cast<qsizetype>(units), Qt::Uninitialized);
        qFromLittleEndian<quint16>(bytes_.data() + at_, text.size(), text.data());
        at_ += 2 * static_cast<qsizetype>(units);
        return text;
    }

    // True when every field was there and nothing follows the last one.
    bool whole() const { return !failed_ && at_ == bytes_.size(); }

private:
    QByteArrayView bytes_;
    qsizetype at_ = 0;
    bool failed_ = false;
};

Error broken(const QString& what) {
    return Error{static_cast<int>(LegacyReadFailure::Damaged),
                 QStringLiteral("読み取り用のプログラムの応答が壊れています（%1）").arg(what)};
}

// Depends on the failure codes being contiguous, from CannotOpen (1) to Cancelled (7). Zero stays
// outside the range because it stands for success.
bool isFailureCode(qint32 code) {
    return code >= static_cast<qint32>(LegacyReadFailure::CannotOpen) &&
           code <= static_cast<qint32>(LegacyReadFailure::Cancelled);
}

} // namespace

void appendFactsFrame(QByteArray& out, const LegacyTableReader::Facts& facts) {
    const FrameBuilder frame(out, FactsKind);
    appendNumber(out, static_cast<qint64>(facts.rowCount));
    appendNumber(out, static_cast<qint64>(facts.lastAutonumber));
}

// The row {7, "ab", NULL} gives a length of 24: kind 1, count 4, integer 1 + 8, text 1 + 4 + 4,
// NULL 1.
void appendRowFrame(QByteArray& out, const LegacyRow& row) {
    const FrameBuilder frame(out, RowKind);
    appendNumber(out, static_cast<quint32>(row.size()));
    for (const LegacyValue& value : row) {
        if (const auto* number = std::get_if<std::int64_t>(&value)) {
            out.append(static_cast<char>(IntegerTag));
            appendNumber(out, static_cast<qint64>(*number));
        } else if (const auto* text = std::get_if<QString>(&value)) {
            out.append(static_cast<char>(TextTag));
            appendText(out, *text);
        } else {
            out.append(static_cast<char>(NullTag));
        }
    }
}

void appendEndFrame(QByteArray& out, const Status& end) {
    const FrameBuilder frame(out, EndKind);
    appendNumber(out, end ? qint32{0} : static_cast<qint32>(end.error().code));
    // The text is written even on success, as an empty one, so the decoder reads the same two
    // fields in both cases.
    appendText(out, end ? QString() : end.error().message);
}

LegacyFrameReader::LegacyFrameReader(std::size_t columns)
    : columns_(columns) {}

void LegacyFrameReader::append(QByteArrayView bytes) {
    // What earlier frames used is dropped once it is the larger part of the buffer, so the
    // buffer stays about the size of one frame.
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        buffer_.remove(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
}

Result<std::optional<LegacyFrame>> LegacyFrameReader::next() {
    if (pending() < LengthSize)
        return std::optional<LegacyFrame>();
    const quint32 length = qFromLittleEndian<quint32>(buffer_.constData() + start_);
    // Checked before waiting for the body, so an oversized length is refused at once. Zero is
    // refused because body[0] below needs a kind byte.
    if (length == 0 || length > static_cast<quint32>(LargestLegacyFrame))
        return broken(QStringLiteral("長さ %1").arg(length));
    // start_ has not moved yet, so the next call reads the same length again once more bytes have
    // come.
    if (pending() - LengthSize < static_cast<qsizetype>(length))
        return std::optional<LegacyFrame>();
    // A view into buffer_, valid only while the buffer is unchanged; the decoding below copies out
    // what it keeps.
    const QByteArrayView body(buffer_.constData() + start_ + LengthSize,
                              static_cast<qsizetype>(length));
    start_ += LengthSize + static_cast<qsizetype>(length);

    FieldReader fields(body.sliced(1));
    LegacyFrame frame;
    switch (body[0]) {
    case FactsKind:
        frame.kind = LegacyFrame::Kind::Facts;
        frame.facts.rowCount = fields.number<qint64>();
        frame.facts.lastAutonumber = fields.number<qint64>();
        break;
    case RowKind: {
        frame.kind = LegacyFrame::Kind::Row;
        const quint32 count = fields.number<quint32>();
        // Also bounds the reserve and the loop below, which would otherwise run on a count taken
        // from the stream.
        if (count != columns_)
            return broken(QStringLiteral("列の数 %1").arg(count));
        frame.row.reserve(count);
        for (quint32 i = 0; i < count; ++i) {
            // Past the end of the frame this yields 0, the same as NullTag. The loop then fills up
            // with NULLs, and whole() rejects the row afterwards.
            switch (fields.number<quint8>()) {
            case NullTag:
                frame.row.emplace_back(nullptr);
                break;
            case IntegerTag:
                frame.row.emplace_back(std::int64_t{fields.number<qint64>()});
                break;
            case TextTag:
                frame.row.emplace_back(fields.text());
                break;
            default:
                return broken(QStringLiteral("値の種類"));
            }
        }
        break;
    }
    case EndKind: {
        frame.kind = LegacyFrame::Kind::End;
        const auto code = fields.number<qint32>();
        const QString message = fields.text();
        if (code != 0 && !isFailureCode(code))
            return broken(QStringLiteral("終わりの理由 %1").arg(code));
        if (code != 0)
            frame.end = Error{code, message};
        break;
    }
    default:
        return broken(QStringLiteral("種類 %1").arg(static_cast<int>(body[0])));
    }
    // Catches fields cut short as well as leftover bytes: a facts frame of length 18 has one byte
    // too many and is refused.
    if (!fields.whole())
        return broken(QStringLiteral("長さ %1").arg(length));
    return std::optional<LegacyFrame>(std::move(frame));
}

} // namespace platform
