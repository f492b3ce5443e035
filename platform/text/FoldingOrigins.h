#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// A text in a folded form (UTF-8) that remembers where each of its bytes came from, so that a
// match found on the folded text can be shown on the characters the user sees. The text is
// folded a unit at a time, a unit being a character with whatever combines with it (a
// half-width kana and its sound mark, a letter and its combining accents); every byte a unit
// folds to comes from the whole unit, so "株" found in the folding of "㈱" points at "㈱".
class FoldedWithOrigins {
public:
    const std::string& utf8() const { return utf8_; }

    // The original's UTF-16 range [first, second) that the folded bytes [begin, end) came from:
    // every unit they touch, whole. An empty range for an empty or out-of-range span.
    std::pair<qsizetype, qsizetype> originalRange(std::size_t begin, std::size_t end) const;

    // `text` in platform::foldForSearch's form.
    static FoldedWithOrigins foldForSearch(const QString& text);
    // `text` with only its ASCII capitals made small, each character a unit of its own: the
    // comparison of an engine's LIKE.
    static FoldedWithOrigins asciiLowered(const QString& text);

private:
    void append(const std::string& folded, qsizetype begin, qsizetype end);

    std::string utf8_;
    // Per byte of utf8_: the UTF-16 range of the unit it came from.
    std::vector<std::int32_t> begins_;
    std::vector<std::int32_t> ends_;
};

} // namespace platform
