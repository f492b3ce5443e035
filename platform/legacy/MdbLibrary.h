#pragma once

#include <QString>

namespace platform {

// libmdb is opened when an old Access file is first read, not when the program starts (see
// SharedLibrary). Empty when it is there; else why it could not be opened.
QString mdbLibraryError();

} // namespace platform
