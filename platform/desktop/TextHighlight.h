#pragma once

#include <QString>
#include <utility>
#include <vector>

class QTextEdit;

namespace platform {

// Marks runs of a text box's characters (start, length in its plain text) with a background,
// without touching the text itself: typing, undo and what the box holds stay as they were. A
// run past the end is cut to the text.
void highlightRuns(QTextEdit& box, const std::vector<std::pair<qsizetype, qsizetype>>& runs);
void clearHighlights(QTextEdit& box);

} // namespace platform
