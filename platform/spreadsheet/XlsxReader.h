#pragma once

#include "platform/system/Result.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

// One cell of a worksheet that holds a value (an empty cell is not read at all).
struct XlsxCell {
    enum class Kind {
        Text,    // a string cell, shared or inline, rich-text runs joined
        Number,  // `value` is the number as the file writes it ("12", "0.5", "1E+20")
        Boolean, // "TRUE" or "FALSE"
        Date,    // an ISO 8601 date cell, as written
        Error,   // an error value such as "#N/A"
        Formula, // a formula; `value` is the result the file keeps, if any
    };
    int column = 0; // 0 for column A
    Kind kind = Kind::Text;
    QString value;
};

// Why a workbook could not be read; the Error's code.
enum class XlsxReadFailure : int {
    Library = 1,  // libzip is missing
    CannotOpen,   // the file cannot be opened or read
    NotAWorkbook, // not a ZIP archive, or one without a workbook's parts
    Damaged,      // a part is not well-formed XML, or an archive entry fails its check
    Stopped,      // the caller's onRow returned false
};

// Reads the first worksheet of an Excel workbook (.xlsx) as a stream: the ZIP archive through
// libzip, each XML part through QXmlStreamReader a piece at a time, so that only the workbook's
// shared strings are held in memory. Excel's spellings are read: shared and inline strings,
// rich-text runs (joined; phonetic guides left out), its "_xHHHH_" escapes, rows and cells with
// or without their references.
class XlsxReader {
public:
    using OnRow = std::function<bool(std::int64_t row, const std::vector<XlsxCell>& cells)>;

    // Opens the archive and finds the first sheet; the shared strings are read with it.
    static Result<std::unique_ptr<XlsxReader>> open(const QString& path);
    ~XlsxReader();
    XlsxReader(const XlsxReader&) = delete;
    XlsxReader& operator=(const XlsxReader&) = delete;

    // The first sheet's name, as its tab shows it.
    const QString& sheetName() const { return sheetName_; }

    // Each row of the first sheet that has a cell with a value, in order: its row number (1 for
    // the sheet's first) and its cells left to right.
    Status readRows(const OnRow& onRow);

private:
    struct Archive;
    explicit XlsxReader(std::unique_ptr<Archive> archive);

    std::unique_ptr<Archive> archive_;
    QString sheetName_;
    QString sheetPart_;
    std::vector<QString> sharedStrings_;
};

} // namespace platform
