#pragma once

#include <QString>

namespace platform {

// libzip is opened when a workbook is first read, not when the program starts (see
// SharedLibrary). Empty when it is there; else why it could not be opened.
QString zipLibraryError();

} // namespace platform
