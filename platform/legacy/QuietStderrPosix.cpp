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
    saved_ = ::dup(STDERR_FILENO);
    silence();
}

QuietStderr::~QuietStderr() {
    restore();
    if (saved_ >= 0)
        ::close(saved_);
    stderrLock().unlock();
}

void QuietStderr::silence() {
    std::fflush(stderr);
    if (saved_ >= 0 && nowhere() >= 0)
        ::dup2(nowhere(), STDERR_FILENO);
}

void QuietStderr::restore() {
    std::fflush(stderr);
    if (saved_ >= 0)
        ::dup2(saved_, STDERR_FILENO);
}

// Another thread may quiet standard error while this one's is paused: it saves and restores
// the real one, which is in place again then.
QuietStderr::Pause::Pause(QuietStderr& quiet)
    : quiet_(quiet) {
    quiet_.restore();
    stderrLock().unlock();
}

QuietStderr::Pause::~Pause() {
    stderrLock().lock();
    quiet_.silence();
}

} // namespace platform
