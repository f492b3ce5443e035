#pragma once

#include "platform/system/Result.h"

#include <QByteArray>
#include <QString>

namespace platform {

// Appends `bytes` to the file at `path`, creating it when missing. The file is opened and closed
// on every call, and the bytes go to the kernel in a single write() on a descriptor opened with
// O_APPEND: the kernel then moves to the end and writes as one step, so the lines of two programs
// appending to the same local file at once never interleave inside a call's bytes. A write that
// stops short (a full disk) is a failure, never a success with part of the text.
Status appendToFile(const QString& path, const QByteArray& bytes);

} // namespace platform
