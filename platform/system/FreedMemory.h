#pragma once

namespace platform {

// Hands back to the system the pages that the allocator holds free. Work spread over many
// threads leaves each thread's arena holding what it freed, so after building a large index
// the process would stay at the size it had at its busiest; this brings it down to what is
// still in use. Takes milliseconds; any thread may call it.
void returnFreedMemory();

} // namespace platform
