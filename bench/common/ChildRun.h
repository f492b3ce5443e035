#pragma once

#include "bench/common/Stopwatch.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <functional>

namespace bench {

// One run of another program: its exit status (-1 when it could not start or a signal ended
// it), its wall-clock time, and its CPU time, user and system, with that of the children it
// waited for (a shell's pipeline, say).
struct ChildRun {
    int status = -1;
    Elapsed time;
    // The child's peak resident size in KiB as wait4 tells it. exec keeps the starting process's
    // peak, so this is never below what this process held when it started the child: where this
    // process is large, peakKiBOfChild measures instead.
    long peakKiB = 0;
    bool ok() const { return status == 0; }
};

// Starts `program` with `arguments` in `folder` (this process's own when empty), its standard
// input read from the file `input` (none: /dev/null), its output and errors thrown away, and
// waits for it.
ChildRun runChild(const QString& program, const QStringList& arguments, const QString& folder,
                  const QString& input = {});

// Runs `command` through /bin/sh with this process's output and errors, and waits for it;
// says on stderr when it fails.
ChildRun runShell(const QString& command);

// The peak resident size in KiB of one run of `program`, as runChild starts it; 0 when it failed.
long peakKiBOfChild(const QString& program, const QStringList& arguments, const QString& folder);

// Starts `program` with `arguments` and hands its standard output to `onOutput` piece by piece
// as it comes, its errors thrown away; answers its exit status, or -1 when it could not run.
int readChildOutput(const QString& program, const QStringList& arguments,
                    const std::function<void(QByteArrayView)>& onOutput);

} // namespace bench
