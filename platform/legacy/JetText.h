#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

namespace platform {

// Decodes a Jet 4 text or memo value as stored: UTF-16LE, or with "Unicode compression" when it
// starts with the bytes FF FE. Nothing when the bytes cannot be text (an odd number of bytes in
// a UTF-16 run), so a damaged value is never passed on as if it were the user's text.
std::optional<QString> decodeJetText(QByteArrayView bytes);

} // namespace platform
