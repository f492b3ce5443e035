/*
 * Runs a program through posix_spawn with its three standard streams redirected, then collects its
 * exit status, wall time and peak memory around a single wait4 call. A failed spawn or wait
 * returns the default result, whose status is -1.
 */
#include "MeasuredRun.h"

#include <QElapsedTimer>
#include <QFile>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace exchangebench {

MeasuredRun runMeasured(const QString& program, const QStringList& arguments,
                        const QString& input) {
    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        words.push_back(QFile::encodeName(argument));
    // The pointers lead into the buffers of words, so words must stay alive and unchanged until
    // posix_spawn has returned.
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    const QByteArray stdinPath =
        input.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdinPath.constData(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    MeasuredRun run;
    QElapsedTimer clock;
    clock.start();
    pid_t child = 0;
    // posix_spawn takes argv[0] as a path and does not search PATH, unlike posix_spawnp.
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    // wait4 gives this child's own peak, not the largest of every child so far.
    if (wait4(child, &status, 0, &usage) != child)
        return run;
    run.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    // A child ended by a signal has no exit code and gets -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKiB = usage.ru_maxrss;
    return run;
}

} // namespace exchangebench
