#pragma once

#include "platform/system/Result.h"

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// What a cell of an Excel worksheet can hold: 32,767 characters as Excel counts them, in UTF-16
// units; and the rows of one sheet.
inline constexpr qsizetype XlsxCellTextLimit = 32767;
inline constexpr std::int64_t XlsxSheetRows = 1048576;

// Why a workbook could not be written; the Error's code.
enum class XlsxWriteFailure : int {
    Library = 1, // libxlsxwriter is missing or failed (the message says why)
    TextTooLong, // a text longer than XlsxCellTextLimit
    SheetFull,   // more rows than a sheet has
};

// An Excel workbook (.xlsx) of one sheet written row by row through libxlsxwriter, which keeps
// only the current row in memory (its rows wait in a temporary file beside the workbook).
// Texts go into string cells, never formulas, whatever they begin with.
class XlsxWriter {
public:
    struct Column {
        QString name; // its header cell
        double width; // in Excel's character widths
        bool wrapped; // the column's texts wrap at its width, line breaks shown
    };

    // Starts the workbook at `path` with one sheet named `sheetName`, whose first row holds the
    // columns' names in bold and stays in view when scrolling.
    static Result<std::unique_ptr<XlsxWriter>> create(const QString& path, const QString& sheetName,
                                                      const std::vector<Column>& columns);
    ~XlsxWriter();
    XlsxWriter(const XlsxWriter&) = delete;
    XlsxWriter& operator=(const XlsxWriter&) = delete;

    // The cells of the next row, each column once at most, left to right; a column not given
    // stays blank, as does an empty text. A text is written as it is, line breaks included.
    Status number(int column, double value);
    Status text(int column, QByteArrayView utf8);
    // Ends the row; the next cells go to the row below it.
    Status endRow();

    // Writes the workbook out. Until then the file at `path` is not complete.
    Status close();

private:
    struct Workbook;
    explicit XlsxWriter(std::unique_ptr<Workbook> workbook);
    std::unique_ptr<Workbook> workbook_;
};

} // namespace platform
