#pragma once

#include <cstdint>

namespace searchbench {

// Bytes the allocator has handed out and not yet taken back, over all its arenas (the worker
// thread that reads the rows has an arena of its own) and its directly mapped blocks.
std::int64_t heapInUse();

} // namespace searchbench
