#pragma once

#include "platform/store/SqlDatabase.h"

namespace platform {

// The local engine: SQLCipher through its C API. Only SqlDatabase::open calls this.
Result<std::unique_ptr<SqlConnection>> openSqlCipher(const SqlDatabase::OpenOptions& options);

} // namespace platform
