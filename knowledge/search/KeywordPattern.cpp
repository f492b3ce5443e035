/*
 * Splits a keyword at its wildcards and matches it over folded UTF-8 text. The constructor cuts
 * the keyword at each "%" into segments of folded literals with "_" counts around them, and picks
 * the longest literal as the anchor. matches() places the segments one after another, each where
 * it ends earliest; matchSpans() does so from successive candidate starts and collects the covered
 * ranges. Offsets are bytes, while "_" counts whole characters. The text passed in must have been
 * folded with the same matching as the pattern.
 */
#include "knowledge/search/KeywordPattern.h"

namespace knowledge {

namespace {

// Steps over `count` characters of UTF-8 text, as "_" does; nullopt when the text ends first.
std::optional<std::size_t> skipCharacters(std::string_view text, std::size_t at, int count) {
    // A character is a lead byte and the 10xxxxxx bytes after it, so one "_" moves 3 bytes over
    // "あ".
    for (int i = 0; i < count; ++i) {
        if (at >= text.size())
            return std::nullopt;
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return at;
}

bool isCharacterStart(std::string_view text, std::size_t at) {
    return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// Steps back over `count` characters from `at`, not before `floor`.
std::optional<std::size_t> backCharacters(std::string_view text, std::size_t at, int count,
                                          std::size_t floor) {
    for (int i = 0; i < count; ++i) {
        if (at <= floor)
            return std::nullopt;
        --at;
        while (at > floor && !isCharacterStart(text, at))
            --at;
    }
    return at;
}

std::string foldedUtf8(const QString& literal, SearchMatching matching) {
    const QByteArray utf8 = literal.toUtf8();
    return foldText(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())),
                    matching);
}

} // namespace

KeywordPattern::KeywordPattern(const QString& keyword, SearchMatching matching,
                               const ByteCounts* counts) {
    Segment segment;
    int gap = 0;
    QString literal;
    // Leaves gap alone when no literal is pending, so that a run of "_" adds up: "a__b" gives "b"
    // a gapBefore of 2.
    auto endLiteral = [&] {
        if (literal.isEmpty())
            return;
        segment.pieces.push_back(
            Piece{gap, SubstringFinder(foldedUtf8(literal, matching), counts)});
        gap = 0;
        literal.clear();
    };
    for (const QChar c : keyword) {
        if (c == QLatin1Char('%')) {
            endLiteral();
            // For "a_%b" the first segment is "a" with gapAfter 1 and the second is "b". An empty
            // keyword leaves one empty segment, which matches any text.
            segment.gapAfter = gap;
            gap = 0;
            segments_.push_back(std::move(segment));
            segment = Segment{};
        } else if (c == QLatin1Char('_')) {
            endLiteral();
            ++gap;
        } else {
            literal.append(c);
        }
    }
    endLiteral();
    segment.gapAfter = gap;
    segments_.push_back(std::move(segment));

    std::size_t longest = 0;
    for (std::size_t s = 0; s < segments_.size(); ++s) {
        for (std::size_t p = 0; p < segments_[s].pieces.size(); ++p) {
            const std::size_t size = segments_[s].pieces[p].literal.needle().size();
            if (size > longest) {
                longest = size;
                anchorAt_ = std::make_pair(s, p);
            }
        }
    }
    std::size_t pieces = 0;
    bool gaps = false;
    for (const Segment& each : segments_) {
        pieces += each.pieces.size();
        gaps = gaps || each.gapAfter > 0;
        for (const Piece& piece : each.pieces)
            gaps = gaps || piece.gapBefore > 0;
    }
    // "abc" and "%abc%" are plain. "abc_" is not, as a text that ends in its only "abc" holds the
    // anchor and still fails.
    plain_ = anchorAt_ && pieces == 1 && !gaps;
}

const SubstringFinder* KeywordPattern::anchor() const {
    if (!anchorAt_)
        return nullptr;
    return &segments_[anchorAt_->first].pieces[anchorAt_->second].literal;
}

std::optional<std::size_t> KeywordPattern::matchSegment(const Segment& segment,
                                                        std::string_view text, std::size_t from) {
    if (segment.pieces.empty())
        return skipCharacters(text, from, segment.gapAfter);
    const Piece& first = segment.pieces.front();
    // The segment floats, so "_" in front of its first literal asks only for enough characters
    // between `from` and that literal.
    const auto earliest = skipCharacters(text, from, first.gapBefore);
    if (!earliest)
        return std::nullopt;
    // A later start of the first literal can only end the segment later, so the first start
    // that lets the rest follow gives the earliest end.
    for (std::size_t start = first.literal.find(text, *earliest); start != SubstringFinder::npos;
         start = first.literal.find(text, start + 1)) {
        std::optional<std::size_t> at = start + first.literal.needle().size();
        // For "a_b" in "axcayb", the "a" at 0 fails because "c" follows the skipped "x"; the "a"
        // at 3 succeeds and the segment ends at 6.
        for (std::size_t i = 1; at && i < segment.pieces.size(); ++i) {
            const Piece& piece = segment.pieces[i];
            at = skipCharacters(text, *at, piece.gapBefore);
            if (at && text.substr(*at).starts_with(piece.literal.needle()))
                *at += piece.literal.needle().size();
            else
                at.reset();
        }
        if (at)
            at = skipCharacters(text, *at, segment.gapAfter);
        if (at)
            return at;
    }
    return std::nullopt;
}

std::optional<std::size_t> KeywordPattern::matchSegmentAt(const Segment& segment,
                                                          std::string_view text, std::size_t at) {
    std::optional<std::size_t> end = at;
    for (const Piece& piece : segment.pieces) {
        end = skipCharacters(text, *end, piece.gapBefore);
        if (!end || !text.substr(*end).starts_with(piece.literal.needle()))
            return std::nullopt;
        *end += piece.literal.needle().size();
    }
    return skipCharacters(text, *end, segment.gapAfter);
}

std::vector<std::pair<std::size_t, std::size_t>>
KeywordPattern::matchSpans(std::string_view folded) const {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    // A leading "%" covers nothing: the place begins with the first segment that covers text.
    std::size_t first = 0;
    while (first < segments_.size() && segments_[first].pieces.empty() &&
           segments_[first].gapAfter == 0)
        ++first;
    if (first == segments_.size())
        return spans;
    const Segment& head = segments_[first];
    // Where a match that begins at `start` ends, the segments after the first floating as "%"
    // lets them.
    auto matchFrom = [&](std::size_t start) -> std::optional<std::size_t> {
        auto at = matchSegmentAt(head, folded, start);
        // A trailing "%" leaves an empty last segment, which returns the position it is given, so
        // the span does not grow.
        for (std::size_t s = first + 1; at && s < segments_.size(); ++s)
            at = matchSegment(segments_[s], folded, *at);
        return at;
    };
    std::size_t from = 0;
    auto take = [&](std::size_t start, std::size_t end) {
        spans.emplace_back(start, end);
        from = end;
    };
    if (head.pieces.empty()) {
        // "_" alone: any character begins a match.
        for (std::size_t start = 0; start < folded.size();) {
            // "__" over "abc" gives [0, 2) and then finds too few characters at 2.
            const auto end = matchFrom(start);
            if (end && *end > start) {
                take(start, *end);
                start = *end;
            } else {
                start = *skipCharacters(folded, start, 1);
            }
        }
        return spans;
    }
    // Otherwise a match begins the first literal's "_" before one of its places.
    const Piece& lead = head.pieces.front();
    for (std::size_t at = lead.literal.find(folded); at != SubstringFinder::npos;
         at = lead.literal.find(folded, at + 1)) {
        // `from` is the end of the last span, so a "_" cannot reach back into it: "_a" over "aaba"
        // gives [0, 2) and [2, 4).
        const auto start = backCharacters(folded, at, lead.gapBefore, from);
        if (!start)
            continue;
        if (const auto end = matchFrom(*start)) {
            take(*start, *end);
            // The loop adds 1, so the next search starts right at the end of the span: "aa" in
            // "aaaa" gives [0, 2) and [2, 4), with no overlapping match at 1.
            if (*end > at + 1)
                at = *end - 1;
        }
    }
    return spans;
}

// Taking the earliest end for each segment leaves the most text for the rest, so no earlier choice
// has to be tried again. For "a%b" in "xaxb", "a" ends at 2 and "b" is found at 3. The match may
// stop short of the text's end.
bool KeywordPattern::matches(std::string_view folded) const {
    std::size_t at = 0;
    for (const Segment& segment : segments_) {
        const auto end = matchSegment(segment, folded, at);
        if (!end)
            return false;
        at = *end;
    }
    return true;
}

} // namespace knowledge
