#pragma once

#include <QString>

// What one timed run took: the wall-clock time the user waits, and the CPU time (user and
// system, all threads and child processes), which a busy machine disturbs much less.
struct TimedRun {
    double wall = 0;
    double cpu = 0;
    bool ok = false;
};

// Runs `command` through /bin/sh and waits for it, children included.
TimedRun runTimedShell(const QString& command);

// The CPU time this process has used so far, all threads.
double processCpuSeconds();
