#pragma once

#include <QString>

namespace platform {

// GMime is opened when the first mail is composed, not when the program starts (see
// SharedLibrary). Empty when it is there; else why it could not be opened.
QString mimeLibraryError();

} // namespace platform
