#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <functional>

namespace legacybench {

// One run of another program: its exit status and its wall time.
struct ChildRun {
    int status = -1;
    double seconds = 0;
};

// Starts `program` with `arguments` in `folder`, its output thrown away, and waits for it.
ChildRun runChild(const QString& program, const QStringList& arguments, const QString& folder);

// The peak resident size in KiB of one run of `program`, as runChild starts it; 0 when it failed.
long peakKiBOfChild(const QString& program, const QStringList& arguments, const QString& folder);

// Starts `program` with `arguments` and hands its standard output to `onOutput` piece by piece
// as it comes, its errors thrown away; answers its exit status, or -1 when it could not run.
int readChildOutput(const QString& program, const QStringList& arguments,
                    const std::function<void(QByteArrayView)>& onOutput);

} // namespace legacybench
