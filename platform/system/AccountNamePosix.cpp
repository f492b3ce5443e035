/*
 * Maps the process's real user ID, not the effective one, to its login name.
 */
#include "platform/system/AccountName.h"

#include <pwd.h>
#include <unistd.h>

namespace platform {

QString accountName() {
    if (const passwd* account = getpwuid(getuid()))
        return QString::fromLocal8Bit(account->pw_name);
    return {};
}

} // namespace platform
