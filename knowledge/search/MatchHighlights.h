#pragma once

#include "knowledge/Entry.h"
#include "knowledge/search/SearchInput.h"
#include "knowledge/search/SearchMatching.h"
#include "platform/text/FoldingOrigins.h"

#include <QString>
#include <vector>

namespace knowledge {

// A run of characters in a text box, counted in the text as the box shows it (bare LF line
// breaks, UTF-16 units as Qt counts them).
struct TextSpan {
    qsizetype start = 0;
    qsizetype length = 0;
    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

// Where an entry shows why it was found, box by box.
struct EntryHighlights {
    std::vector<TextSpan> 質問;
    std::vector<TextSpan> 回答;
};

// `text` in the form the search compares under `matching`, each byte knowing the characters of
// `text` it came from.
platform::FoldedWithOrigins foldKeepingOrigins(const QString& text, SearchMatching matching);

// Positions in a stored text (CR LF line breaks) as positions in the text its box shows.
class ShownOffsets {
public:
    explicit ShownOffsets(const QString& stored);
    // The characters [begin, end) of the stored text, clamped to it, as a run of the shown
    // text; a line break's CR alone is an empty run.
    TextSpan span(qsizetype begin, qsizetype end) const;

private:
    std::vector<qsizetype> pairsBefore_; // CR LF pairs that begin before each position
};

// Every place where a keyword of `input` matched `entry`, found as the search finds it (on the
// question, a blank and the answer, folded under `matching`) and shown on the question's and
// the answer's own characters. A match that runs from the question into the answer is shown in
// both boxes.
EntryHighlights keywordHighlights(const SearchInput& input, const Entry& entry,
                                  SearchMatching matching);

} // namespace knowledge
