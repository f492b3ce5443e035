#pragma once

#include "knowledge/search/SearchMatching.h"
#include "knowledge/search/SubstringFinder.h"

#include <QString>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace knowledge {

// One keyword of the search as the pattern "%" + keyword + "%" of SQL's LIKE, matched over the
// folded text: "%" stands for any run of characters, "_" for exactly one. Only the "%" and "_"
// typed as such are wildcards; the literal parts between them are folded on their own, so a
// full-width "％" or "＿" is found as the character it folds to, never taken for a wildcard.
class KeywordPattern {
public:
    // `counts`, when given, tells how often each byte occurs in the folded texts searched.
    KeywordPattern(const QString& keyword, SearchMatching matching,
                   const ByteCounts* counts = nullptr);

    bool matches(std::string_view folded) const;

    // Every place the keyword matches in `folded`, left to right, as the bytes [first, second)
    // that its literals and "_" cover, each as short as it can be; the next is looked for where
    // one ends. The "%" that the pattern begins and ends with cover nothing, so a pattern of
    // wildcards alone has no places.
    std::vector<std::pair<std::size_t, std::size_t>> matchSpans(std::string_view folded) const;

    // A literal that every matching text holds, the longest of the pattern's; null when the
    // pattern is wildcards only.
    const SubstringFinder* anchor() const;
    // True when finding the anchor is finding a match.
    bool isPlainLiteral() const { return plain_; }

private:
    // The part of a pattern between two "%": literals, each after `gapBefore` "_", and `gapAfter`
    // "_" at its end.
    struct Piece {
        int gapBefore = 0;
        SubstringFinder literal;
    };
    struct Segment {
        std::vector<Piece> pieces;
        int gapAfter = 0;
    };

    // Where the earliest-ending match of `segment` at or after `from` ends.
    static std::optional<std::size_t> matchSegment(const Segment& segment, std::string_view text,
                                                   std::size_t from);
    // Where `segment` ends when it begins exactly at `at`.
    static std::optional<std::size_t> matchSegmentAt(const Segment& segment, std::string_view text,
                                                     std::size_t at);

    std::vector<Segment> segments_;
    // The anchor as segment and piece, so the pattern can be copied and moved.
    std::optional<std::pair<std::size_t, std::size_t>> anchorAt_;
    bool plain_ = false;
};

} // namespace knowledge
