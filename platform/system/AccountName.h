#pragma once

#include <QString>

namespace platform {

// The login name of the account the program runs as, from the system's user database; empty
// when the account has no entry there.
QString accountName();

} // namespace platform
