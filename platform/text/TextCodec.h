#pragma once

#include "platform/system/Result.h"

#include <QByteArray>
#include <QString>

namespace platform {

// Shift_JIS as Windows writes it (code page 932, with its NEC and IBM extensions): the encoding of
// the files users keep and of the names inside LZH archives made on Japanese systems.

// Fails, naming the first character, when the text holds a character Shift_JIS cannot hold.
Result<QByteArray> encodeShiftJis(const QString& text);
// Writes "?" for each character Shift_JIS cannot hold.
QByteArray encodeShiftJisLossy(const QString& text);

// Fails when the bytes are not valid Shift_JIS.
Result<QString> decodeShiftJis(const QByteArray& bytes);
// Decodes invalid bytes as U+FFFD.
QString decodeShiftJisLossy(const QByteArray& bytes);

} // namespace platform
