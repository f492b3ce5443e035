#pragma once

#include "bench/common/Stopwatch.h"
#include "knowledge/search/SearchStatement.h"
#include "knowledge/store/StoreSettings.h"
#include "platform/system/Result.h"

#include <cstdint>

struct sqlite3;

namespace searchbench {

struct BareRun {
    bench::Elapsed time;
    std::int64_t rows = 0;
    std::int64_t textBytes = 0; // UTF-8 bytes of every column read, so no read can be skipped
};

// The yardstick: one connection through the engine's C API and nothing else. It opens the file
// the way the program does (key, then 4 KiB cipher pages) and runs a statement by preparing,
// binding, stepping every row and reading each column as text.
class BareConnection {
public:
    static platform::Result<BareConnection> open(const knowledge::StoreSettings& settings);
    BareConnection(BareConnection&& other) noexcept
        : db_(std::exchange(other.db_, nullptr)) {}
    BareConnection& operator=(BareConnection&&) = delete;
    ~BareConnection();

    platform::Result<BareRun> run(const knowledge::SqlStatement& statement);

private:
    explicit BareConnection(sqlite3* db)
        : db_(db) {}
    sqlite3* db_;
};

} // namespace searchbench
