/*
 * Adds mallinfo2's in-use arena bytes to the bytes in directly mapped blocks.
 */
#include "HeapUsage.h"

#include <malloc.h>

namespace searchbench {

std::int64_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

} // namespace searchbench
