#pragma once

#include "knowledge/store/StoreSettings.h"

#include <QByteArray>
#include <QTextStream>

namespace app {

// `kwib --suggest [--limit N]`: the entries that best answer `text` (UTF-8, as read from
// standard input), at most `limit`, best first, one a line: 連番, a tab, the score (a decimal
// number, higher is better), a tab and the first line of 質問. The ranking is the report
// window's. The result is the process's exit status: 0, also when nothing is relevant enough;
// 1 with the reason on `err` when the knowledge base cannot be opened or read.
int suggestAnswers(const knowledge::StoreSettings& settings, const QByteArray& text,
                   std::size_t limit, QTextStream& out, QTextStream& err);

} // namespace app
