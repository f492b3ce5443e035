/*
 * Marks text through the text box's extra selections, an overlay kept apart from the document.
 * Each call replaces the whole set, so earlier marks vanish without a clearHighlights first.
 */
#include "platform/desktop/TextHighlight.h"

#include <QTextCursor>
#include <QTextEdit>
#include <algorithm>

namespace platform {

void highlightRuns(QTextEdit& box, const std::vector<std::pair<qsizetype, qsizetype>>& runs) {
    QList<QTextEdit::ExtraSelection> selections;
    // The count includes the final paragraph separator: "abc" counts 4, and 3 is the last valid
    // cursor position.
    const int end = std::max(box.document()->characterCount() - 1, 0);
    QTextCharFormat marked;
    // The marker pen's yellow, with the text's own colour kept readable on it.
    marked.setBackground(QColor(255, 232, 110));
    marked.setForeground(QColor(0, 0, 0));
    for (const auto& [start, length] : runs) {
        const int first = static_cast<int>(std::clamp<qsizetype>(start, 0, end));
        // With end at 10, a run (8, 5) is cut to 8..10, and one starting at 12 becomes empty and
        // is skipped.
        const int last = static_cast<int>(std::clamp<qsizetype>(start + length, first, end));
        if (first == last)
            continue;
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(box.document());
        selection.cursor.setPosition(first);
        selection.cursor.setPosition(last, QTextCursor::KeepAnchor);
        selection.format = marked;
        selections.push_back(selection);
    }
    box.setExtraSelections(selections);
}

void clearHighlights(QTextEdit& box) {
    box.setExtraSelections({});
}

} // namespace platform
