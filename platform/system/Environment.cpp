/*
 * Chooses with one isEmpty() test, since Qt returns an unset variable as an empty string.
 */
#include "platform/system/Environment.h"

#include <QtGlobal>

namespace platform {

QString settingFromEnvironment(const char* variable, const QString& fallback) {
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? fallback : value;
}

} // namespace platform
