/*
 * Writes one worksheet through libxlsxwriter, with a bold, frozen header row and a format for each
 * column. XlsxWriter::create sets up the workbook and the header; the caller then fills a row with
 * number and text, moves on with endRow and finally calls close, which produces the file. The
 * current row, the formats and the library's handles live in Workbook, whose destructor closes a
 * workbook that was given up on. Rows go out in order and cannot be revisited.
 */
#include "platform/spreadsheet/XlsxWriter.h"

#include "platform/spreadsheet/XlsxText.h"
#include "platform/spreadsheet/XlsxWriterLibrary.h"

#include <QFileInfo>
#include <xlsxwriter.h>

namespace platform {

struct XlsxWriter::Workbook {
    lxw_workbook* book = nullptr;
    // The sheet and the formats belong to `book` and are freed with it, so they must not be used
    // after workbook_close.
    lxw_worksheet* sheet = nullptr;
    std::vector<lxw_format*> columnFormats;
    QByteArray tmpdir; // libxlsxwriter keeps the pointer
    lxw_row_t row = 1; // the header is row 0
    QByteArray scratch;

    // Members are destroyed after this body has run, so `tmpdir` is still there for the library
    // while it closes.
    ~Workbook() {
        // A workbook given up on is still closed, so the library frees it; the caller removes
        // the half-written file.
        if (book != nullptr)
            (void)workbook_close(book);
    }
};

namespace {

Error libraryFailure(const QString& what, lxw_error error) {
    return Error{static_cast<int>(XlsxWriteFailure::Library),
                 QStringLiteral("%1: %2").arg(what, QString::fromUtf8(lxw_strerror(error)))};
}

} // namespace

XlsxWriter::XlsxWriter(std::unique_ptr<Workbook> workbook)
    : workbook_(std::move(workbook)) {}

XlsxWriter::~XlsxWriter() = default;

Result<std::unique_ptr<XlsxWriter>> XlsxWriter::create(const QString& path,
                                                       const QString& sheetName,
                                                       const std::vector<Column>& columns) {
    if (const QString missing = xlsxWriterLibraryError(); !missing.isEmpty())
        return Error{static_cast<int>(XlsxWriteFailure::Library), missing};
    auto workbook = std::make_unique<Workbook>();
    // The rows wait beside the workbook rather than in the system's temporary folder, which may
    // be a small one in memory.
    workbook->tmpdir = QFileInfo(path).absolutePath().toLocal8Bit();
    lxw_workbook_options options{};
    // The library keeps just the current row in memory and moves earlier ones to a temporary file,
    // which is why rows must be written from top to bottom.
    options.constant_memory = LXW_TRUE;
    // Points into the member rather than a temporary, so `tmpdir` must not change while the
    // workbook is open.
    options.tmpdir = workbook->tmpdir.data();
    options.use_zip64 = LXW_FALSE;
    workbook->book = workbook_new_opt(path.toLocal8Bit().constData(), &options);
    if (workbook->book == nullptr)
        return Error{static_cast<int>(XlsxWriteFailure::Library),
                     QStringLiteral("ブックを作れません")};
    workbook->sheet = workbook_add_worksheet(workbook->book, sheetName.toUtf8().constData());
    lxw_format* header = workbook_add_format(workbook->book);
    // From here on an early return lets Workbook's destructor close the book.
    if (workbook->sheet == nullptr || header == nullptr)
        return Error{static_cast<int>(XlsxWriteFailure::Library),
                     QStringLiteral("シートを作れません")};
    format_set_bold(header);
    format_set_align(header, LXW_ALIGN_VERTICAL_TOP);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        lxw_format* format = workbook_add_format(workbook->book);
        if (format == nullptr)
            return Error{static_cast<int>(XlsxWriteFailure::Library),
                         QStringLiteral("書式を作れません")};
        format_set_align(format, LXW_ALIGN_VERTICAL_TOP);
        if (columns[i].wrapped)
            format_set_text_wrap(format);
        // Pushed in column order, so that number and text can find a format by the column's index.
        workbook->columnFormats.push_back(format);
        const auto column = static_cast<lxw_col_t>(i);
        if (auto set =
                worksheet_set_column(workbook->sheet, column, column, columns[i].width, format);
            set != LXW_NO_ERROR)
            return libraryFailure(QStringLiteral("列の幅を設定できません"), set);
        if (auto written = worksheet_write_string(workbook->sheet, 0, column,
                                                  columns[i].name.toUtf8().constData(), header);
            written != LXW_NO_ERROR)
            return libraryFailure(QStringLiteral("見出しを書けません"), written);
    }
    // Splits below row 0, which keeps the header in view while the rows scroll.
    worksheet_freeze_panes(workbook->sheet, 1, 0);
    return std::unique_ptr<XlsxWriter>(new XlsxWriter(std::move(workbook)));
}

Status XlsxWriter::number(int column, double value) {
    // `row` counts from 0 and the header uses row 0, so XlsxSheetRows - 1 rows are left for data.
    if (workbook_->row >= XlsxSheetRows)
        return Error{static_cast<int>(XlsxWriteFailure::SheetFull),
                     QStringLiteral("1 枚のシートには %1 行までしか書けません").arg(XlsxSheetRows)};
    // at() throws for a column that was not given to create.
    const lxw_error written = worksheet_write_number(
        workbook_->sheet, workbook_->row, static_cast<lxw_col_t>(column), value,
        workbook_->columnFormats.at(static_cast<std::size_t>(column)));
    // The message adds 1 because a spreadsheet numbers its rows from 1.
    if (written != LXW_NO_ERROR)
        return libraryFailure(QStringLiteral("%1 行目を書けません").arg(workbook_->row + 1),
                              written);
    return success();
}

Status XlsxWriter::text(int column, QByteArrayView utf8) {
    if (workbook_->row >= XlsxSheetRows)
        return Error{static_cast<int>(XlsxWriteFailure::SheetFull),
                     QStringLiteral("1 枚のシートには %1 行までしか書けません").arg(XlsxSheetRows)};
    // A text never has more UTF-16 units than UTF-8 bytes, so the byte count settles most texts
    // and the slower count runs just for long ones. With three-byte characters, 12,000 of them
    // take 36,000 bytes but 12,000 units.
    if (utf8.size() > XlsxCellTextLimit && utf16Length(utf8) > XlsxCellTextLimit)
        return Error{
            static_cast<int>(XlsxWriteFailure::TextTooLong),
            QStringLiteral("%1 文字を超えるテキストはセルに入りません").arg(XlsxCellTextLimit)};
    // An empty text leaves its cell unwritten.
    if (utf8.isEmpty())
        return success();
    // The library counts characters itself and refuses more than 32,767 code points, which
    // the check above already keeps to; it escapes control characters as Excel does, but not
    // text that looks like such an escape.
    workbook_->scratch = escapedForXlsx(utf8);
    const lxw_error written =
        worksheet_write_string(workbook_->sheet, workbook_->row, static_cast<lxw_col_t>(column),
                               workbook_->scratch.constData(),
                               workbook_->columnFormats.at(static_cast<std::size_t>(column)));
    if (written != LXW_NO_ERROR)
        return libraryFailure(QStringLiteral("%1 行目を書けません").arg(workbook_->row + 1),
                              written);
    return success();
}

// Does not test the limit itself; the next number or text refuses a row past the end.
Status XlsxWriter::endRow() {
    ++workbook_->row;
    return success();
}

Status XlsxWriter::close() {
    lxw_workbook* book = workbook_->book;
    // Cleared before closing, because the library frees the book even when closing fails, and the
    // destructor must not close it a second time. No cell may be written afterwards.
    workbook_->book = nullptr;
    if (const lxw_error closed = workbook_close(book); closed != LXW_NO_ERROR)
        return libraryFailure(QStringLiteral("ブックを書き出せません"), closed);
    return success();
}

} // namespace platform
