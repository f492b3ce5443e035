#include "platform/system/FreedMemory.h"

#include <cstdlib> // names the C library, which the test below asks for

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void returnFreedMemory() {
#if defined(__GLIBC__)
    // glibc's own call: every arena, and the free pages inside its heaps, not only their tops.
    malloc_trim(0);
#endif
}

} // namespace platform
