/*
 * Finds the stretches of a stored text that it has in common with a report, as spans of the stored
 * text. sharedWords folds both texts, collects the report's pairs of neighbouring characters,
 * joins shared pairs in the stored text into runs, trims them and maps them back to the unfolded
 * text. As pairs are compared and not whole words, a run may join pairs that stand apart in the
 * report.
 */
#include "reportmail/suggest/SharedWords.h"

#include <QSet>
#include <cstdint>

namespace reportmail {

namespace {

// The byte range is kept beside the code point because originalRange() is asked with byte offsets
// into the folded text.
struct Character {
    char32_t codePoint;
    std::size_t begin; // bytes in the folded text
    std::size_t end;
};

// The folded text's characters; it is ICU's output, well-formed UTF-8.
std::vector<Character> characters(const std::string& utf8) {
    std::vector<Character> out;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        // The lead byte gives the length, and each further byte adds six bits: E3 81 82 has length
        // 3 and gives 3, then 0xC1, then 0x3042.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t codePoint = length == 1   ? lead
                             : length == 2 ? (lead & 0x1Fu)
                             : length == 3 ? (lead & 0x0Fu)
                                           : (lead & 0x07u);
        for (std::size_t i = 1; i < length && at + i < utf8.size(); ++i)
            codePoint = (codePoint << 6) | (static_cast<unsigned char>(utf8[at + i]) & 0x3Fu);
        out.push_back({codePoint, at, std::min(at + length, utf8.size())});
        at += length;
    }
    return out;
}

bool isSpace(char32_t c) {
    return QChar::isSpace(c);
}

bool isWordCharacter(char32_t c) {
    return QChar::isLetterOrNumber(c);
}

bool isHiragana(char32_t c) {
    return c >= 0x3041 && c <= 0x309F;
}

// Each character has its own 32 bits, so different pairs cannot share a key, and "ab" differs from
// "ba".
std::uint64_t pairKey(char32_t a, char32_t b) {
    return (std::uint64_t{a} << 32) | b;
}

} // namespace

std::vector<knowledge::TextSpan> sharedWords(const QString& report, const QString& stored,
                                             knowledge::SearchMatching matching) {
    QSet<std::uint64_t> reportPairs;
    const auto reportCharacters =
        characters(knowledge::foldKeepingOrigins(report, matching).utf8());
    for (std::size_t i = 0; i + 1 < reportCharacters.size(); ++i) {
        const char32_t a = reportCharacters[i].codePoint;
        const char32_t b = reportCharacters[i + 1].codePoint;
        // Pairs with a space are left out, so a run in the stored text cannot cross a space
        // either.
        if (!isSpace(a) && !isSpace(b))
            reportPairs.insert(pairKey(a, b));
    }

    const platform::FoldedWithOrigins folded = knowledge::foldKeepingOrigins(stored, matching);
    const auto text = characters(folded.utf8());
    auto pairShared = [&](std::size_t i) {
        return i + 1 < text.size() &&
               reportPairs.contains(pairKey(text[i].codePoint, text[i + 1].codePoint));
    };

    const knowledge::ShownOffsets shown(stored);
    std::vector<knowledge::TextSpan> words;
    for (std::size_t i = 0; i < text.size();) {
        if (!pairShared(i)) {
            ++i;
            continue;
        }
        // Pair i covers characters i and i + 1. With "abcd" in the report, "xabcy" gives first = 1
        // and last = 3, the run "abc".
        std::size_t first = i;
        std::size_t last = i + 1;
        while (pairShared(last))
            ++last;
        // The pair that starts at `last` is known not to be shared, so the search can go on after
        // it without missing a run.
        i = last + 1;
        while (first < last && !isWordCharacter(text[first].codePoint))
            ++first;
        while (last > first && !isWordCharacter(text[last].codePoint))
            --last;
        // Trimming punctuation can leave a single character, which is too little to count as
        // shared.
        if (first >= last)
            continue;
        const auto [begin, end] = folded.originalRange(text[first].begin, text[last].end);
        bool word = false;
        for (qsizetype c = begin; c < end && !word; ++c) {
            const QChar original = stored.at(c);
            // Characters beyond the BMP that a report shares are kanji of the extensions.
            word = original.isHighSurrogate() ||
                   (original.isLetterOrNumber() && !isHiragana(original.unicode()));
        }
        // A run of hiragana alone is mostly grammar, such as "します", and is dropped; one kanji,
        // katakana, Latin letter or digit is enough to keep it.
        if (word)
            words.push_back(shown.span(begin, end));
    }
    return words;
}

} // namespace reportmail
