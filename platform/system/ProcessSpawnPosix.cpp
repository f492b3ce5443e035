/*
 * Starts helper programs with a filtered environment and handles their end by pid. spawnProgram
 * yields a pid or an error number; that pid then goes to waitForProgram, stopProgram or
 * reapWhenEnded. The raw status that waitForProgram fills in is decoded by exitStatusOf and
 * endingSignalOf. An ended child can be collected only once, so whichever waiter comes second
 * finds nothing left.
 */
#include "platform/system/ProcessSpawn.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {

namespace {

bool isSecretEntry(const char* entry) {
    for (const char* name : SecretEnvironmentVariables) {
        const std::size_t length = std::strlen(name);
        // The '=' must follow the name directly: "PGPASSWORD=x" is dropped, while
        // "PGPASSWORDFILE=x" has 'F' at index 10 and stays.
        if (std::strncmp(entry, name, length) == 0 && entry[length] == '=')
            return true;
    }
    return false;
}

// This program's environment less its secrets; the entries stay where they are in `environ`.
std::vector<char*> helperEnvironment() {
    std::vector<char*> entries;
    for (char** entry = environ; *entry; ++entry) {
        if (!isSecretEntry(*entry))
            entries.push_back(*entry);
    }
    entries.push_back(nullptr);
    return entries;
}

} // namespace

SpawnedProgram spawnProgram(const QString& program, const QStringList& arguments, int stdinFd,
                            int outputFd, int errorFd) {
    std::vector<QByteArray> storage;
    storage.reserve(static_cast<std::size_t>(arguments.size()) + 1);
    storage.push_back(QFile::encodeName(program));
    for (const QString& argument : arguments)
        storage.push_back(argument.toUtf8());
    // These pointers lead into the byte arrays of `storage`, so it must be complete before they
    // are taken and must outlive posix_spawn.
    std::vector<char*> argv;
    argv.reserve(storage.size() + 1);
    for (QByteArray& item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd < 0)
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errorFd < 0 ? outputFd : errorFd, STDERR_FILENO);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A child inherits the blocked signals of the thread that starts it, and an ignored signal
    // stays ignored across exec. The two flags set below make these sets take effect.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> environment = helperEnvironment();
    SpawnedProgram spawned;
    // posix_spawn returns the error number itself, so errno is not consulted.
    spawned.error =
        posix_spawn(&spawned.pid, argv[0], &actions, &attributes, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return spawned;
}

ProgramWait waitForProgram(pid_t pid, int& status, std::chrono::steady_clock::time_point until,
                           std::chrono::milliseconds interval,
                           const std::function<bool()>& giveUp) {
    for (;;) {
        // With WNOHANG the result is 0 while the program still runs. Checking before the deadline
        // means that a program already ended is collected even when `until` has passed.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return ProgramWait::Ended;
        if (done < 0 && errno != EINTR)
            return ProgramWait::AlreadyReaped;
        if (std::chrono::steady_clock::now() >= until || (giveUp && giveUp()))
            return ProgramWait::StillRunning;
        std::this_thread::sleep_for(interval);
    }
}

// A program ended by SIGKILL (9) gives 137, one that called exit(3) gives 3, and a status that is
// neither gives 1.
int exitStatusOf(int status) {
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int endingSignalOf(int status) {
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

void stopProgram(pid_t pid) {
    int status = 0;
    kill(pid, SIGTERM);
    if (waitForProgram(pid, status, std::chrono::steady_clock::now() + std::chrono::seconds(2),
                       std::chrono::milliseconds(10)) == ProgramWait::StillRunning) {
        kill(pid, SIGKILL);
        // SIGKILL cannot be caught or ignored, so this wait has no deadline.
        waitpid(pid, &status, 0);
    }
}

void reapWhenEnded(pid_t pid) {
    // The thread outlives this call, so it takes the pid by value. A wait cut short by a signal is
    // repeated, or the child would stay uncollected.
    std::thread([pid] {
        int ignored = 0;
        while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

} // namespace platform
