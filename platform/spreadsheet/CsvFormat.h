#pragma once

#include "platform/system/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Comma-separated values as RFC 4180 defines them. Everything here works on bytes: the commas,
// quotes and line breaks that give the structure are ASCII, and neither UTF-8 nor Shift_JIS uses
// those bytes inside a multi-byte character (Shift_JIS trail bytes start at 0x40), so records are
// split before their fields are decoded, in either encoding.

// The UTF-8 byte-order mark, which makes Excel read a CSV file as UTF-8 rather than Shift_JIS.
inline constexpr QByteArrayView Utf8ByteOrderMark("\xEF\xBB\xBF", 3);

// Appends one field (RFC 4180 section 2.5-2.7): quoted, with its quotes doubled, when it holds a
// comma, a quote or a line break, or when `alwaysQuote`; otherwise as it is. No separator.
void appendCsvField(QByteArray& record, QByteArrayView field, bool alwaysQuote = false);

// A spreadsheet that opens a CSV file takes a cell that begins with "=", "+", "-", "@", a tab
// or a carriage return for a formula, and a formula can start programs on the reader's machine
// (OWASP, "CSV Injection"). Such a text is written with an apostrophe in front, which makes the
// cell a text; so is a text that itself begins with an apostrophe followed by one of those or
// by another apostrophe, so that taking one apostrophe off always gives the text back. These
// work on the encoded bytes: the characters are ASCII, which Shift_JIS never uses for the
// second byte of a character that could stand in front of them.
bool beginsLikeFormula(QByteArrayView text);
// The text as a field of a record: guarded, quoted as needed, and quoted when empty (an
// unquoted empty field is a NULL).
void appendCsvText(QByteArray& record, QByteArrayView text);
// A field read back: one leading apostrophe taken off where guarding would have put it; any
// other field as it is.
QByteArrayView unguardedFromFormula(QByteArrayView field);

struct CsvField {
    std::string bytes;   // as in the file, quotes removed and doubled quotes made single
    bool quoted = false; // the field was written in quotes ("" is a quoted empty field)
};

struct CsvRecord {
    std::vector<CsvField> fields;
    std::int64_t number = 0; // 1 for the first record
    std::int64_t line = 0;   // the line it starts on, 1 for the first
};

// Why a file could not be read as CSV; the Error's code.
enum class CsvFailure : int {
    BrokenQuote = 1, // a quote inside an unquoted field, or text after a closing quote
    OpenQuote,       // the file ends inside a quoted field
    Stopped,         // the caller's onRecord returned false
};

// Splits bytes into records as they arrive, so a file of any size is read with a record's
// worth of memory. A record ends at CR LF, LF or a lone CR outside quotes; inside quotes every
// byte is kept, CR LF included. The last record needs no line break after it; a file that ends
// with one has no empty record after it. The record handed to onRecord is reused for the next.
class CsvParser {
public:
    using OnRecord = std::function<bool(const CsvRecord&)>;

    // Reads `bytes`, giving onRecord each record completed in them; an error names the record
    // and its line.
    Status feed(QByteArrayView bytes, const OnRecord& onRecord);
    // The end of the file: gives the last record if it had no line break after it.
    Status finish(const OnRecord& onRecord);

private:
    enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted, AfterCr };
    Status endRecord(const OnRecord& onRecord);
    Error failure(CsvFailure kind, const QString& what) const;

    State state_ = State::FieldStart;
    CsvRecord record_;
    std::size_t fieldCount_ = 0; // fields of record_ in use; the rest keep their buffers
    bool recordStarted_ = false;
    std::int64_t line_ = 1; // the line the next byte is on
    bool crAtEnd_ = false;  // the last piece ended with a CR inside quotes
};

// True when the bytes are UTF-8 as RFC 3629 allows it (no overlong forms, no surrogates, nothing
// above U+10FFFF). Pieces of one file are checked in turn through Utf8Check, which carries a
// character split between two pieces over.
class Utf8Check {
public:
    void add(QByteArrayView bytes);
    // Valid so far, and no character left unfinished.
    bool valid() const { return valid_ && pending_ == 0; }

private:
    bool valid_ = true;
    int pending_ = 0;                           // continuation bytes still expected
    unsigned char lower_ = 0x80, upper_ = 0xBF; // the range of the next continuation byte
};

} // namespace platform
