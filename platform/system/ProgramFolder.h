#pragma once

#include <QString>

namespace platform {

// The folder of the running program's executable, known before any application object exists
// (QCoreApplication::applicationDirPath needs one); empty when the system does not say.
QString programFolder();

} // namespace platform
