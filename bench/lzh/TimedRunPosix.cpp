/*
 * Measures work in two ways: a shell command by forking, waiting and reading the child's resource
 * usage, and the calling process by its own CPU clock.
 */
#include "TimedRun.h"

#include <QFile>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

} // namespace

TimedRun runTimedShell(const QString& command) {
    const QByteArray line = command.toLocal8Bit();
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    // If the shell cannot start, _exit leaves at once, without flushing output buffers copied from
    // the parent, and 127 marks the run as failed.
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", line.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // ok is false from the start, so the early returns report a failure.
    TimedRun run;
    if (child < 0)
        return run;
    int status = 0;
    rusage usage{};
    // wait4 counts the shell's own children (tar, gzip) too: the shell waits for them.
    if (::wait4(child, &status, 0, &usage) != child)
        return run;
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    // A shell ended by a signal counts as failed too, as WIFEXITED is false then.
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!run.ok)
        std::fprintf(stderr, "failed: %s\n", line.constData());
    return run;
}

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}
