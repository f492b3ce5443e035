#pragma once

#include <QElapsedTimer>
#include <ctime>

namespace bench {

// Wall-clock time, which is what the user waits, and CPU time, which other programs on a busy
// machine disturb much less. Seconds.
struct Elapsed {
    double wall = 0;
    double cpu = 0;
};

// The CPU time this process has used so far, all its threads.
inline double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Times work done in this process: the wall clock and the CPU time of the whole process.
class Stopwatch {
public:
    Stopwatch() {
        wall_.start();
        cpuStart_ = processCpuSeconds();
    }
    Elapsed elapsed() const {
        return Elapsed{static_cast<double>(wall_.nsecsElapsed()) / 1e9,
                       processCpuSeconds() - cpuStart_};
    }

private:
    QElapsedTimer wall_;
    double cpuStart_;
};

} // namespace bench
