#include "knowledge/search/RankingTerms.h"

#include <algorithm>
#include <cctype>

namespace knowledge {

namespace {

constexpr TermKey kindBits(TermKind kind) {
    return static_cast<TermKey>(kind) << 60;
}
constexpr TermKey LowBits = (TermKey{1} << 60) - 1;

bool isLatinWordCharacter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

bool isJoiner(char32_t c) {
    return c == U'-' || c == U'.' || c == U'_' || c == U'/' || c == U':';
}

bool isKanji(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FFFF) || c == 0x3005;
}

// Characters beyond ASCII that are no letters of a word: punctuation, brackets, symbols,
// arrows, box drawing, enclosed forms, emoji, the private use area.
bool isSymbol(char32_t c) {
    return (c >= 0x80 && c <= 0xBF) || c == 0xD7 || c == 0xF7 || (c >= 0x2000 && c <= 0x2BFF) ||
           (c >= 0x3000 && c <= 0x3004) || (c >= 0x3008 && c <= 0x303F) || c == 0x30FB ||
           (c >= 0x3200 && c <= 0x33FF) || (c >= 0xE000 && c <= 0xF8FF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF01 && c <= 0xFF0F) ||
           (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
           (c >= 0xFF5B && c <= 0xFF65) || (c >= 0xFFF0 && c <= 0xFFFF) || c >= 0x1F000;
}

bool isRunCharacter(char32_t c) {
    return c >= 0x80 && !isSymbol(c);
}

// The next code point of valid UTF-8 (the store's texts and Qt's conversions give nothing else);
// a stray byte reads as a symbol.
char32_t decode(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    int length = first < 0x80 ? 1 : (first >> 5) == 0x6 ? 2 : (first >> 4) == 0xE ? 3 : 4;
    if ((first >= 0x80 && first < 0xC0) || first >= 0xF8 ||
        at + static_cast<std::size_t>(length) > text.size()) {
        ++at;
        return 0xFFFD;
    }
    char32_t c = length == 1   ? first
                 : length == 2 ? first & 0x1F
                 : length == 3 ? first & 0x0F
                               : first & 0x07;
    for (int i = 1; i < length; ++i)
        c = (c << 6) | (byte(at + static_cast<std::size_t>(i)) & 0x3F);
    at += static_cast<std::size_t>(length);
    return c;
}

TermKey wordKey(std::string_view word) {
    // FNV-1a: a word's key must be the same in every process that ranks.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char byte : word) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    return kindBits(TermKind::Word) | (hash & LowBits);
}

void addWord(std::string_view word, std::vector<TermKey>& terms) {
    // A single digit says little (3 階, 5 回); a single letter names a drive or a size (Z, A4).
    if (word.size() >= 2 || !isdigit(static_cast<unsigned char>(word[0])))
        terms.push_back(wordKey(word));
    if (std::none_of(word.begin(), word.end(), [](char c) { return isJoiner(char32_t(c)); }))
        return;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= word.size(); ++i) {
        if (i == word.size() || isJoiner(char32_t(word[i]))) {
            if (i - start >= 2)
                terms.push_back(wordKey(word.substr(start, i - start)));
            start = i + 1;
        }
    }
}

} // namespace

void collectTerms(std::string_view folded, std::vector<TermKey>& terms) {
    std::size_t at = 0;
    char32_t previous = 0; // the run's character before this one; 0 at a run's start
    bool runHasOne = false;
    auto endRun = [&] {
        if (runHasOne && previous != 0 && !isKanji(previous))
            terms.push_back(kindBits(TermKind::Bigram) | (TermKey{previous} << 21));
        previous = 0;
        runHasOne = false;
    };
    while (at < folded.size()) {
        const std::size_t start = at;
        const char32_t c = decode(folded, at);
        if (isLatinWordCharacter(c)) {
            endRun();
            // The word runs on over letters, digits and joiners that have a letter or digit on
            // both sides.
            std::size_t end = at;
            while (end < folded.size()) {
                const char next = folded[end];
                if (isLatinWordCharacter(char32_t(next))) {
                    ++end;
                } else if (isJoiner(char32_t(next)) && end + 1 < folded.size() &&
                           isLatinWordCharacter(char32_t(folded[end + 1]))) {
                    end += 2;
                } else {
                    break;
                }
            }
            addWord(folded.substr(start, end - start), terms);
            at = end;
            continue;
        }
        if (!isRunCharacter(c)) {
            endRun();
            continue;
        }
        if (isKanji(c))
            terms.push_back(kindBits(TermKind::Kanji) | c);
        if (previous != 0 && isKanji(previous) && c >= 0x3041 && c <= 0x309F)
            terms.push_back(kindBits(TermKind::Stem) | previous);
        if (previous != 0) {
            terms.push_back(kindBits(TermKind::Bigram) | (TermKey{previous} << 21) | c);
            runHasOne = false;
        } else {
            runHasOne = true;
        }
        previous = c;
    }
    endRun();
}

std::vector<TermCount> countTerms(std::vector<TermKey> terms) {
    std::sort(terms.begin(), terms.end());
    std::vector<TermCount> counts;
    for (const TermKey key : terms) {
        if (!counts.empty() && counts.back().key == key)
            ++counts.back().count;
        else
            counts.push_back(TermCount{key, 1});
    }
    return counts;
}

} // namespace knowledge
