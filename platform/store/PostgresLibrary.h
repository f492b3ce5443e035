#pragma once

#include <QString>

namespace platform {

// libpq is opened at the first connection to a server, not when the program starts (see
// SharedLibrary). Empty when it is there; else why it could not be opened.
QString postgresLibraryError();

} // namespace platform
