#pragma once

#include <QString>
#include <QStringList>

namespace legacybench {

// One run of another program: its exit status, its wall time and its peak resident size.
struct ChildRun {
    int status = -1;
    double seconds = 0;
    long peakKiB = 0;
};

// Starts `program` with `arguments` in `folder`, its output thrown away, and waits for it.
ChildRun runChild(const QString& program, const QStringList& arguments, const QString& folder);

} // namespace legacybench
