#pragma once

#include <QString>

namespace platform {

// A setting the program reads from one environment variable; an unset or empty variable gives
// the fallback.
QString settingFromEnvironment(const char* variable, const QString& fallback);

} // namespace platform
