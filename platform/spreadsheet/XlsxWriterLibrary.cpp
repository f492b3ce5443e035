// The libxlsxwriter functions the workbook writer calls, each forwarding to the library opened
// at its first use. The program does not link libxlsxwriter, so these definitions are the ones
// its calls reach; the library's own functions are looked up in its handle alone. Without the
// library no workbook is made.
#include "platform/spreadsheet/XlsxWriterLibrary.h"

#include "platform/system/LazyLibrary.h"

#include <xlsxwriter.h>

namespace {

// The soname of the ABI that xlsxwriter.h describes (Debian's libxlsxwriter4, 1.1.4).
constinit platform::LazyLibrary libxlsxwriter("libxlsxwriter.so.4");

} // namespace

// A null from workbook_new_opt carries no reason; this text is what tells an absent library from a
// workbook that could not be created.
QString platform::xlsxWriterLibraryError() {
    return libxlsxwriter.missing();
}

extern "C" {

lxw_workbook* workbook_new_opt(const char* filename, lxw_workbook_options* options) {
    // The static is set once, on the first call, even when threads race for it; a failed lookup
    // stays null and is not tried again. decltype takes the pointer's type from the header's
    // declaration, while the quoted name must match the exported symbol exactly.
    static auto* const f = libxlsxwriter.function<decltype(workbook_new_opt)>("workbook_new_opt");
    return f ? f(filename, options) : nullptr;
}

lxw_worksheet* workbook_add_worksheet(lxw_workbook* workbook, const char* sheetname) {
    static auto* const f =
        libxlsxwriter.function<decltype(workbook_add_worksheet)>("workbook_add_worksheet");
    return f ? f(workbook, sheetname) : nullptr;
}

lxw_format* workbook_add_format(lxw_workbook* workbook) {
    static auto* const f =
        libxlsxwriter.function<decltype(workbook_add_format)>("workbook_add_format");
    return f ? f(workbook) : nullptr;
}

// The library frees the workbook here with its sheets and formats, even when it returns an error,
// so none of those pointers may be used afterwards.
lxw_error workbook_close(lxw_workbook* workbook) {
    static auto* const f = libxlsxwriter.function<decltype(workbook_close)>("workbook_close");
    // Reads as a failure because it is not LXW_NO_ERROR, but it is also the code of a real
    // allocation failure, so the code alone does not name the cause.
    return f ? f(workbook) : LXW_ERROR_MEMORY_MALLOC_FAILED;
}

void format_set_bold(lxw_format* format) {
    static auto* const f = libxlsxwriter.function<decltype(format_set_bold)>("format_set_bold");
    if (f)
        f(format);
}

void format_set_align(lxw_format* format, uint8_t alignment) {
    static auto* const f = libxlsxwriter.function<decltype(format_set_align)>("format_set_align");
    if (f)
        f(format, alignment);
}

void format_set_text_wrap(lxw_format* format) {
    static auto* const f =
        libxlsxwriter.function<decltype(format_set_text_wrap)>("format_set_text_wrap");
    if (f)
        f(format);
}

lxw_error worksheet_set_column(lxw_worksheet* worksheet, lxw_col_t first_col, lxw_col_t last_col,
                               double width, lxw_format* format) {
    static auto* const f =
        libxlsxwriter.function<decltype(worksheet_set_column)>("worksheet_set_column");
    return f ? f(worksheet, first_col, last_col, width, format) : LXW_ERROR_MEMORY_MALLOC_FAILED;
}

// row and col name the first cell that scrolls: 1 and 0 keep the top row in view and no column.
void worksheet_freeze_panes(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t col) {
    static auto* const f =
        libxlsxwriter.function<decltype(worksheet_freeze_panes)>("worksheet_freeze_panes");
    if (f)
        f(worksheet, row, col);
}

lxw_error worksheet_write_string(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t col,
                                 const char* string, lxw_format* format) {
    static auto* const f =
        libxlsxwriter.function<decltype(worksheet_write_string)>("worksheet_write_string");
    return f ? f(worksheet, row, col, string, format) : LXW_ERROR_MEMORY_MALLOC_FAILED;
}

// The number travels as a double, so whole numbers beyond 2^53 may be rounded: 9007199254740993
// arrives as 9007199254740992.
lxw_error worksheet_write_number(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t col,
                                 double number, lxw_format* format) {
    static auto* const f =
        libxlsxwriter.function<decltype(worksheet_write_number)>("worksheet_write_number");
    return f ? f(worksheet, row, col, number, format) : LXW_ERROR_MEMORY_MALLOC_FAILED;
}

char* lxw_strerror(lxw_error error_num) {
    static auto* const f = libxlsxwriter.function<decltype(lxw_strerror)>("lxw_strerror");
    // An array, since a string literal does not convert to the char* the header asks for; static,
    // so that it outlives the call.
    static char unknown[] = "libxlsxwriter is not loaded";
    return f ? f(error_num) : unknown;
}

} // extern "C"
