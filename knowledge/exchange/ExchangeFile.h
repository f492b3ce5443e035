#pragma once

#include "platform/system/Result.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace knowledge {

// The kinds of file the knowledge base is exchanged in, told by the file's name.
enum class ExchangeFormat { Csv, Xlsx };

// The encodings a CSV file is written and read in. UTF-8 is written with a byte-order mark,
// which makes Excel read it as UTF-8; Shift_JIS is Windows' code page 932 (Windows-31J).
enum class CsvEncoding { Utf8, ShiftJis };

// Why an export or import did not happen; the Error's code. Whatever the reason, the store (and
// for an export the file of that name) is as it was.
enum class ExchangeFailure : int {
    Usage = 1,     // a file name or option that does not fit (the message says which)
    CannotRead,    // the file cannot be opened or is not what its name says
    BadRecord,     // a record that cannot be read or taken as an entry
    BadHeader,     // the first record does not name the columns
    StoreNotEmpty, // the store holds entries and neither appending nor keys allow it
    DoesNotFit,    // texts the file cannot hold as they are (the message lists them)
    StoreFailed,   // reading or writing the store failed
    CannotWrite,   // the file could not be written or put in place
};

// .csv or .xlsx, whatever the case of the letters; anything else is an error that says so, as
// is an encoding given for a workbook.
platform::Result<ExchangeFormat> exchangeFormatOf(const QString& path,
                                                  const std::optional<CsvEncoding>& encoding);

// "utf-8" or "shift_jis" as the command line spells them (also "utf8", "sjis", "cp932",
// "windows-31j", any case).
std::optional<CsvEncoding> csvEncodingNamed(const QString& name);

// The columns of an exported file, in order; an imported one names them in its first row.
inline const QStringList ExchangeColumns = {QStringLiteral("№"), QStringLiteral("質問"),
                                            QStringLiteral("回答"), QStringLiteral("資料")};

struct ExportOptions {
    std::optional<CsvEncoding> encoding; // CSV only; UTF-8 when not given
};

struct ImportOptions {
    bool append = false;   // into a store that holds entries, with new keys
    bool keepKeys = false; // the file's № become the entries' 連番 (an empty store only)
    std::optional<CsvEncoding> encoding; // CSV only; recognised when not given
};

} // namespace knowledge
