#pragma once

#include "platform/system/Result.h"

#include <QString>

namespace platform {

// Full-width letters, digits, symbols and katakana become their half-width forms, a voiced
// katakana becoming its base and a separate sound mark ("ポ" to "ﾎﾟ"); kanji, hiragana and
// characters without a half-width form stay as they are. This is the half-width mapping of the
// Japanese locale that mail to older Japanese systems is written in.
Result<QString> toHalfWidth(const QString& text);

} // namespace platform
