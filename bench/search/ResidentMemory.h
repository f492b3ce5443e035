#pragma once

#include <cstdint>

namespace searchbench {

// The process's resident set size in bytes, from /proc/self/statm.
std::int64_t residentBytes();

} // namespace searchbench
