#pragma once

#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace platform {

struct SpawnedProgram {
    pid_t pid = -1;
    int error = 0; // errno of a start that failed
};

// Starts `program` (a path, never through a shell) with `arguments`, its standard input from
// `stdinFd` (or /dev/null when it is -1) and its standard output and error into `outputFd`.
// The program starts with no blocked signals and SIGPIPE at its default, whatever this thread or
// Qt has set. The caller waits for it.
SpawnedProgram spawnProgram(const QString& program, const QStringList& arguments, int stdinFd,
                            int outputFd);

} // namespace platform
