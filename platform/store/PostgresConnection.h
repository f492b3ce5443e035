#pragma once

#include "platform/store/SqlDatabase.h"

namespace platform {

// The server engine: PostgreSQL through libpq. Only SqlDatabase::openServer calls this.
Result<std::unique_ptr<SqlConnection>> openPostgres(const SqlDatabase::ServerOptions& options);

} // namespace platform
