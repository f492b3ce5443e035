#pragma once

#include <QString>
#include <QStringList>

namespace exchangebench {

// One run of another program: its exit status, its wall time and its peak resident memory.
struct MeasuredRun {
    int status = -1;
    double seconds = 0;
    long peakKiB = 0;
};

// Starts `program` with `arguments`, its standard input read from `input` (empty: /dev/null),
// its output thrown away, and waits for it.
MeasuredRun runMeasured(const QString& program, const QStringList& arguments,
                        const QString& input = {});

} // namespace exchangebench
