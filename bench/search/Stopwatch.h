#pragma once

#include <QElapsedTimer>
#include <ctime>

namespace searchbench {

// Wall-clock time, which is what the user waits, and the CPU time of the whole process (all
// its threads), which other programs on a busy machine disturb much less.
struct Elapsed {
    double wall = 0;
    double cpu = 0;
};

class Stopwatch {
public:
    Stopwatch() {
        wall_.start();
        cpuStart_ = cpuSeconds();
    }
    Elapsed elapsed() const {
        return Elapsed{static_cast<double>(wall_.nsecsElapsed()) / 1e9, cpuSeconds() - cpuStart_};
    }

private:
    static double cpuSeconds() {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    }
    QElapsedTimer wall_;
    double cpuStart_;
};

} // namespace searchbench
