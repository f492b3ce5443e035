#include "platform/spreadsheet/CsvFormat.h"

#include <cstring>

namespace platform {

namespace {

bool needsQuotes(QByteArrayView field) {
    for (const char c : field) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n')
            return true;
    }
    return false;
}

bool formulaCharacter(char c) {
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

} // namespace

void appendCsvField(QByteArray& record, QByteArrayView field, bool alwaysQuote) {
    if (!alwaysQuote && !needsQuotes(field)) {
        record.append(field);
        return;
    }
    record.append('"');
    for (const char c : field) {
        if (c == '"')
            record.append('"');
        record.append(c);
    }
    record.append('"');
}

bool beginsLikeFormula(QByteArrayView text) {
    if (text.isEmpty())
        return false;
    if (formulaCharacter(text.front()))
        return true;
    // An apostrophe guard of our own in front of such a text, or of another apostrophe.
    return text.front() == '\'' && text.size() > 1 &&
           (formulaCharacter(text[1]) || text[1] == '\'');
}

void appendCsvText(QByteArray& record, QByteArrayView text) {
    if (beginsLikeFormula(text)) {
        // The apostrophe goes inside the quotes, where the spreadsheet sees it as the cell's
        // first character.
        QByteArray guarded;
        guarded.reserve(text.size() + 1);
        guarded.append('\'').append(text);
        appendCsvField(record, guarded);
        return;
    }
    appendCsvField(record, text, text.isEmpty());
}

QByteArrayView unguardedFromFormula(QByteArrayView field) {
    if (field.size() > 1 && field.front() == '\'' && beginsLikeFormula(field.sliced(1)))
        return field.sliced(1);
    return field;
}

Error CsvParser::failure(CsvFailure kind, const QString& what) const {
    return Error{static_cast<int>(kind), QStringLiteral("記録 %1（%2 行目から）: %3")
                                             .arg(record_.number)
                                             .arg(record_.line)
                                             .arg(what)};
}

Status CsvParser::endRecord(const OnRecord& onRecord) {
    record_.fields.resize(fieldCount_ + 1);
    recordStarted_ = false;
    state_ = State::FieldStart;
    if (!onRecord(record_))
        return Error{static_cast<int>(CsvFailure::Stopped), QString()};
    return success();
}

Status CsvParser::feed(QByteArrayView bytes, const OnRecord& onRecord) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    const auto nextField = [this] {
        if (fieldCount_ < record_.fields.size()) {
            record_.fields[fieldCount_].bytes.clear();
            record_.fields[fieldCount_].quoted = false;
        } else {
            record_.fields.emplace_back();
        }
    };
    if (crAtEnd_ && p < end) {
        // A CR inside quotes ended the last piece: a line break of its own unless an LF follows.
        crAtEnd_ = false;
        if (*p != '\n')
            ++line_;
    }
    while (p < end) {
        if (state_ == State::AfterCr) {
            // A CR ended the record; an LF right after it belongs to the same line break.
            state_ = State::FieldStart;
            if (*p == '\n') {
                ++p;
                continue;
            }
        }
        if (!recordStarted_) {
            recordStarted_ = true;
            record_.line = line_;
            ++record_.number;
            fieldCount_ = 0;
            nextField();
        }
        CsvField& field = record_.fields[fieldCount_];
        const char c = *p;
        switch (state_) {
        case State::FieldStart:
            if (c == '"') {
                field.quoted = true;
                state_ = State::Quoted;
                ++p;
                continue;
            }
            state_ = State::Unquoted;
            [[fallthrough]];
        case State::Unquoted: {
            // The run up to the next byte that means something is the field's text.
            const char* q = p;
            while (q < end && *q != ',' && *q != '"' && *q != '\r' && *q != '\n')
                ++q;
            field.bytes.append(p, static_cast<std::size_t>(q - p));
            p = q;
            if (p == end)
                break;
            if (*p == '"')
                return failure(CsvFailure::BrokenQuote,
                               QStringLiteral("引用符で囲まれていない値の中に引用符があります"));
            break; // the separator is handled below, as after a closing quote
        }
        case State::Quoted: {
            const void* found = std::memchr(p, '"', static_cast<std::size_t>(end - p));
            const char* q = found != nullptr ? static_cast<const char*>(found) : end;
            for (const char* r = p; r < q; ++r) {
                // Line breaks inside the field count for the lines of the records after it:
                // CR LF and LF once, and a CR standing alone.
                if (*r == '\n' || (*r == '\r' && r + 1 < end && r[1] != '\n'))
                    ++line_;
                else if (*r == '\r' && r + 1 == end)
                    crAtEnd_ = true;
            }
            field.bytes.append(p, static_cast<std::size_t>(q - p));
            p = q;
            if (p < end) {
                state_ = State::QuoteInQuoted;
                ++p;
            }
            continue;
        }
        case State::QuoteInQuoted:
            if (c == '"') {
                field.bytes.push_back('"');
                state_ = State::Quoted;
                ++p;
                continue;
            }
            if (c != ',' && c != '\r' && c != '\n')
                return failure(CsvFailure::BrokenQuote,
                               QStringLiteral("閉じた引用符の後に「,」か改行以外の文字があります"));
            break;
        case State::AfterCr:
            break;
        }
        if (p == end)
            break;
        // *p is a separator: a comma ends the field, a line break the record.
        const char separator = *p++;
        if (separator == ',') {
            ++fieldCount_;
            nextField();
            state_ = State::FieldStart;
            continue;
        }
        ++line_; // a line break, CR LF counted at its CR
        if (auto ended = endRecord(onRecord); !ended)
            return ended;
        if (separator == '\r')
            state_ = State::AfterCr;
    }
    return success();
}

Status CsvParser::finish(const OnRecord& onRecord) {
    if (state_ == State::Quoted)
        return failure(CsvFailure::OpenQuote,
                       QStringLiteral("引用符が閉じられないままファイルが終わっています"));
    if (!recordStarted_)
        return success();
    return endRecord(onRecord);
}

void Utf8Check::add(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const end = p + bytes.size();
    while (valid_ && p < end) {
        if (pending_ > 0) {
            if (*p < lower_ || *p > upper_) {
                valid_ = false;
                return;
            }
            lower_ = 0x80;
            upper_ = 0xBF;
            --pending_;
            ++p;
            continue;
        }
        // Runs of ASCII, eight bytes at a time where they are.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ULL) != 0)
                break;
            p += 8;
        }
        if (p == end)
            return;
        const unsigned char c = *p++;
        if (c < 0x80)
            continue;
        // RFC 3629 section 4: the lead byte gives the length and narrows the first continuation
        // byte, which rules out overlong forms, surrogates and code points above U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF) {
            pending_ = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            pending_ = 2;
            if (c == 0xE0)
                lower_ = 0xA0;
            else if (c == 0xED)
                upper_ = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            pending_ = 3;
            if (c == 0xF0)
                lower_ = 0x90;
            else if (c == 0xF4)
                upper_ = 0x8F;
        } else {
            valid_ = false;
        }
    }
}

} // namespace platform
