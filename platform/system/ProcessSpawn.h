#pragma once

#include <QString>
#include <QStringList>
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
// `stdinFd` (or /dev/null when it is -1) and its standard output and error into `outputFd`.
// The program starts with no blocked signals and SIGPIPE at its default, whatever this thread or
// Qt has set, and with this program's environment less SecretEnvironmentVariables. The caller
// waits for it.
SpawnedProgram spawnProgram(const QString& program, const QStringList& arguments, int stdinFd,
                            int outputFd);

// Starts `program` in `workingDirectory` (the current one when empty), with the environment of
// spawnProgram, and leaves it to run on its own: nothing waits for it or hears how it ends.
// False when it could not be started.
bool startDetachedProgram(const QString& program, const QStringList& arguments,
                          const QString& workingDirectory = {});

} // namespace platform
