#include "platform/legacy/ReadingProgram.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define KWIB_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KWIB_ADDRESS_SANITIZER 1
#endif
#endif

namespace platform::readingprogram {

namespace {

// A sound reading takes well under a second of CPU time for each megabyte of the file; this
// leaves room for a slow machine and still ends a loop that nothing else stops (the program
// ends one itself after a few quiet seconds, but not when it was itself killed meanwhile).
constexpr rlim_t BaseCpuSeconds = 30;
constexpr std::int64_t BytesPerCpuSecond = std::int64_t{1} << 20;

void setLimit(int resource, rlim_t soft, rlim_t hard) {
    const rlimit limit{soft, hard};
    setrlimit(resource, &limit);
}

} // namespace

int takeFrameOutput() {
    const int frames = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere >= 0) {
        dup2(nowhere, STDOUT_FILENO);
        dup2(nowhere, STDERR_FILENO);
        close(nowhere);
    }
    return frames;
}

void confine(std::int64_t fileBytes) {
    setLimit(RLIMIT_CORE, 0, 0);
#ifndef KWIB_ADDRESS_SANITIZER
    setLimit(RLIMIT_AS, static_cast<rlim_t>(MemoryLimitBytes),
             static_cast<rlim_t>(MemoryLimitBytes));
#endif
    // Past the soft limit SIGXCPU ends the process; the hard one is SIGKILL's backstop.
    const rlim_t cpu = BaseCpuSeconds + static_cast<rlim_t>(fileBytes / BytesPerCpuSecond);
    setLimit(RLIMIT_CPU, cpu, cpu + 5);
}

bool writeAll(int descriptor, QByteArrayView bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
            write(descriptor, bytes.data() + done, static_cast<std::size_t>(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

} // namespace platform::readingprogram
