#include "bench/common/ChildRun.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

namespace {

// A program's name and arguments as execve takes them; `argv` points into `words`.
struct CommandLine {
    std::vector<QByteArray> words;
    std::vector<char*> argv;

    CommandLine(const QString& program, const QStringList& arguments) {
        words.push_back(QFile::encodeName(program));
        for (const QString& argument : arguments)
            words.push_back(QFile::encodeName(argument));
        for (QByteArray& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
    }
};

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Starts the command, with its standard input read from `input` and its output and errors thrown
// away when `quiet`, in `folder` when one is given, and waits for it. wait4 counts the CPU time of
// the children it waited for too, so a shell's pipeline is timed whole.
ChildRun spawnAndWait(const CommandLine& command, const QString& folder, bool quiet,
                      const QString& input = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray inputPath =
        input.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(input);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 0, inputPath.constData(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    const QByteArray where = QFile::encodeName(folder);
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, where.constData());

    ChildRun run;
    QElapsedTimer clock;
    clock.start();
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, command.argv[0], &actions, nullptr, command.argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        return run;
    run.time.wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    run.time.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKiB = usage.ru_maxrss;
    return run;
}

} // namespace

ChildRun runChild(const QString& program, const QStringList& arguments, const QString& folder,
                  const QString& input) {
    return spawnAndWait(CommandLine(program, arguments), folder, true, input);
}

ChildRun runShell(const QString& command) {
    const ChildRun run = spawnAndWait(
        CommandLine(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}), {}, false);
    if (!run.ok())
        std::fprintf(stderr, "failed: %s\n", qPrintable(command));
    return run;
}

long peakKiBOfChild(const QString& program, const QStringList& arguments, const QString& folder) {
    // A started program's ru_maxrss begins at the peak of the process that started it (exec
    // keeps the old address space's peak), and this benchmark holds a grown file's keys: GNU
    // time, a small program, starts it instead and writes down its own peak.
    QTemporaryFile report;
    if (!report.open())
        return 0;
    QStringList timed{QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"),
                      report.fileName(), program};
    timed << arguments;
    if (runChild(QStringLiteral("/usr/bin/time"), timed, folder).status != 0)
        return 0;
    return QString::fromLatin1(report.readAll()).trimmed().toLong();
}

int readChildOutput(const QString& program, const QStringList& arguments,
                    const std::function<void(QByteArrayView)>& onOutput) {
    CommandLine command(program, arguments);
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, command.argv[0], &actions, nullptr, command.argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        return -1;
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = read(pipeEnds[0], buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        onOutput(QByteArrayView(buffer.data(), got));
    }
    close(pipeEnds[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace bench
