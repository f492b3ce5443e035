#pragma once

#include <QString>

namespace platform {

// libxlsxwriter is opened when a workbook is first written, not when the program starts (see
// SharedLibrary). Empty when it is there; else why it could not be opened.
QString xlsxWriterLibraryError();

} // namespace platform
