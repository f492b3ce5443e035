#include "platform/system/OtherProcessorTask.h"

#include <pthread.h>
#include <sched.h>

namespace platform {

std::function<void()> splitProcessorsWith(std::thread& thread) {
    const pthread_t caller = pthread_self();
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int current = sched_getcpu();
    if (current < 0 || current >= CPU_SETSIZE ||
        pthread_getaffinity_np(caller, sizeof allowed, &allowed) != 0 ||
        !CPU_ISSET(current, &allowed) || CPU_COUNT(&allowed) < 2)
        return {};
    // Every other allowed processor, counted from the caller's own, stays the caller's.
    cpu_set_t callers;
    cpu_set_t threads;
    CPU_ZERO(&callers);
    CPU_ZERO(&threads);
    bool toCaller = true;
    for (int n = 0; n < CPU_SETSIZE; ++n) {
        const int cpu = (current + n) % CPU_SETSIZE;
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        CPU_SET(cpu, toCaller ? &callers : &threads);
        toCaller = !toCaller;
    }
    // Best effort: where the system refuses, both run wherever they are put.
    if (pthread_setaffinity_np(thread.native_handle(), sizeof threads, &threads) != 0 ||
        pthread_setaffinity_np(caller, sizeof callers, &callers) != 0)
        return {};
    return [caller, allowed] { pthread_setaffinity_np(caller, sizeof allowed, &allowed); };
}

} // namespace platform
