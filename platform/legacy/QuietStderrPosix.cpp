#include "platform/legacy/QuietStderr.h"

#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace platform {

namespace {

// Two readers on different threads must not restore each other's saved descriptor.
std::recursive_mutex& stderrLock() {
    static std::recursive_mutex lock;
    return lock;
}

// Opened once: the reader quiets libmdb around every page it reads.
int nowhere() {
    static const int descriptor = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    return descriptor;
}

} // namespace

QuietStderr::QuietStderr() {
    stderrLock().lock();
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    if (saved_ >= 0 && nowhere() >= 0)
        ::dup2(nowhere(), STDERR_FILENO);
}

QuietStderr::~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    stderrLock().unlock();
}

} // namespace platform
