/*
 * Takes the second number of statm, the resident pages, times the page size; an unopened or
 * unparsed file gives 0.
 */
#include "ResidentMemory.h"

#include <cstdio>
#include <unistd.h>

namespace searchbench {

std::int64_t residentBytes() {
    long pages = 0, resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
    std::fclose(statm);
    return read == 2 ? static_cast<std::int64_t>(resident) * sysconf(_SC_PAGESIZE) : 0;
}

} // namespace searchbench
