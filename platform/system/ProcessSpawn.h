#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <sys/types.h>

namespace platform {

// The environment variables that hold a secret of this program (a password, a key, a token).
// The programs it starts (the sendmail program, the desktop's composer and opener, a mail
// client) never get them: a long-lived mail program would keep them and hand them on to
// whatever it starts in turn. A setting that holds a secret adds its variable here.
inline constexpr const char* SecretEnvironmentVariables[] = {
    "KWIB_DATABASE_PASSWORD",
    "KWIB_DATABASE_URL", // may hold the server's password
    "PGPASSWORD",        // the server's password, read by libpq
    "KWIB_OAUTH_GOOGLE_CLIENT_SECRET",
    "KWIB_OAUTH_MICROSOFT_CLIENT_SECRET",
};

struct SpawnedProgram {
    pid_t pid = -1;
    int error = 0; // errno of a start that failed
};

// Starts `program` (a path, never through a shell) with `arguments`, its standard input from
// `stdinFd` (or /dev/null when it is -1), its standard output into `outputFd` and its standard
// error into `errorFd` (or `outputFd` when it is -1).
// The program starts with no blocked signals and SIGPIPE at its default, whatever this thread or
// Qt has set, and with this program's environment less SecretEnvironmentVariables. The caller
// waits for it.
SpawnedProgram spawnProgram(const QString& program, const QStringList& arguments, int stdinFd,
                            int outputFd, int errorFd = -1);

// Starts `program` in `workingDirectory` (the current one when empty), with the environment of
// spawnProgram, and leaves it to run on its own: nothing waits for it or hears how it ends.
// False when it could not be started.
bool startDetachedProgram(const QString& program, const QStringList& arguments,
                          const QString& workingDirectory = {});

enum class ProgramWait {
    Ended,         // the program has ended; `status` says how
    AlreadyReaped, // nothing left to wait for: it was collected elsewhere
    StillRunning,  // `until` passed or `giveUp` said so first
};

// Looks every `interval` whether the program has ended, until `until` or until `giveUp` (when
// given) returns true.
ProgramWait waitForProgram(pid_t pid, int& status, std::chrono::steady_clock::time_point until,
                           std::chrono::milliseconds interval,
                           const std::function<bool()>& giveUp = {});

// The exit status of an ended program: its own, or 128 + the number of the signal that ended
// it, as shells give it.
int exitStatusOf(int status);
// The signal that ended the program, or 0 when it exited.
int endingSignalOf(int status);

// Asks the program to end (SIGTERM) and ends it (SIGKILL) when it has not within two seconds;
// returns once it is collected.
void stopProgram(pid_t pid);

// Collects the program's end on a thread of its own, whenever that comes, so that it leaves no
// zombie behind.
void reapWhenEnded(pid_t pid);

} // namespace platform
