/*
 * Turns the places where a search matched an entry into runs of characters for the question's and
 * the answer's box. Question, blank and answer are joined and folded once, and each keyword's
 * pattern runs over the folded bytes. A match goes back through the fold's origins to characters
 * of the joined text, and from there through one ShownOffsets per box to positions in that box's
 * shown text.
 */
#include "knowledge/search/MatchHighlights.h"

#include "knowledge/EntryText.h"
#include "knowledge/search/KeywordPattern.h"

#include <algorithm>

namespace knowledge {

platform::FoldedWithOrigins foldKeepingOrigins(const QString& text, SearchMatching matching) {
    return matching == SearchMatching::Folded ? platform::FoldedWithOrigins::foldForSearch(text)
                                              : platform::FoldedWithOrigins::asciiLowered(text);
}

// One slot more than there are characters, so that an end equal to the size can be looked up too.
// For "a\r\nb" the slots are 0, 0, 1, 1, 1, so the b at stored position 3 is shown at 2.
ShownOffsets::ShownOffsets(const QString& stored)
    : pairsBefore_(static_cast<std::size_t>(stored.size()) + 1, 0) {
    // Each CR LF before a position is one character fewer in the shown text.
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const bool pair = stored.at(i) == QLatin1Char('\r') && i + 1 < stored.size() &&
                          stored.at(i + 1) == QLatin1Char('\n');
        pairsBefore_[static_cast<std::size_t>(i) + 1] =
            pairsBefore_[static_cast<std::size_t>(i)] + (pair ? 1 : 0);
    }
}

TextSpan ShownOffsets::span(qsizetype begin, qsizetype end) const {
    const auto size = static_cast<qsizetype>(pairsBefore_.size()) - 1;
    begin = std::clamp<qsizetype>(begin, 0, size);
    // Needs the clamped begin as its lower bound: a range wholly outside the text then comes out
    // with length 0.
    end = std::clamp<qsizetype>(end, begin, size);
    auto shown = [this](qsizetype at) { return at - pairsBefore_[static_cast<std::size_t>(at)]; };
    return {shown(begin), shown(end) - shown(begin)};
}

EntryHighlights keywordHighlights(const SearchInput& input, const Entry& entry,
                                  SearchMatching matching) {
    EntryHighlights highlights;
    // The text the search compares: the question, a blank and the answer.
    const QString searched = entry.質問 + QLatin1Char(' ') + entry.回答;
    const platform::FoldedWithOrigins folded = foldKeepingOrigins(searched, matching);
    // The one more is the blank between the two texts.
    const qsizetype answerBegin = entry.質問.size() + 1;
    const ShownOffsets question(entry.質問);
    const ShownOffsets answer(entry.回答);
    auto add = [](std::vector<TextSpan>& spans, const ShownOffsets& offsets, qsizetype begin,
                  qsizetype end) {
        const TextSpan span = offsets.span(begin, end);
        if (span.length > 0)
            spans.push_back(span);
    };
    for (const QString& typed : input.keywords) {
        const QString keyword = trimBlanks(typed);
        if (keyword.isEmpty())
            continue;
        const KeywordPattern pattern(keyword, matching);
        for (const auto& [begin, end] : pattern.matchSpans(folded.utf8())) {
            const auto [first, last] = folded.originalRange(begin, end);
            add(highlights.質問, question, first, last);
            // A match inside the question is negative here and clamps to an empty run, which add
            // drops; a match inside the answer does the same in the question's box.
            add(highlights.回答, answer, first - answerBegin, last - answerBegin);
        }
    }
    auto inOrder = [](std::vector<TextSpan>& spans) {
        std::sort(spans.begin(), spans.end(), [](const TextSpan& a, const TextSpan& b) {
            return a.start != b.start ? a.start < b.start : a.length < b.length;
        });
        // Two keywords can hit the same run. Runs that merely overlap are both kept.
        spans.erase(std::unique(spans.begin(), spans.end()), spans.end());
    };
    inOrder(highlights.質問);
    inOrder(highlights.回答);
    return highlights;
}

} // namespace knowledge
