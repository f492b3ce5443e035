#pragma once

#include "platform/system/Result.h"

namespace platform {

// What kind of failure the store met, in terms every engine can give, so that callers decide
// (try again, stop the program) without knowing which engine is underneath. A store Error's
// `code` is one of these; its `message` says what failed with the engine's own text, for the
// user's details and the log.
enum class StoreErrorKind : int {
    Other = 1,   // anything not named below
    Busy,        // another program holds a lock longer than the wait allows
    Broken,      // not a readable database, a damaged one, or the key does not open it
    NotFound,    // the database is not there
    ReadOnly,    // the database cannot be written
    Full,        // the disk or the database is full
    Interrupted, // stopped by SqlDatabase::interrupt
    Unreachable, // the database server cannot be reached or went away
    Denied,      // the server refused the role, its password or a right the work needs
};

inline Error storeError(StoreErrorKind kind, QString message) {
    return Error{static_cast<int>(kind), std::move(message)};
}

inline StoreErrorKind storeErrorKind(const Error& error) {
    return static_cast<StoreErrorKind>(error.code);
}

} // namespace platform
