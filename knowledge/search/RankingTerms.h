#pragma once

#include "knowledge/search/SearchMatching.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace knowledge {

// The terms that answer suggestions compare a report with the entries by, taken from a text in
// the search's folded form (so ﾌﾟﾘﾝﾀｰ in a report and プリンター in an entry give the same terms):
//
// - every two neighbouring characters of a run of Japanese (kana, kanji) or other non-Latin
//   letters, since most Japanese key words are two kanji (印刷, 起動, 画面) and a word tokenizer
//   splits the rest badly; a run of one character is a term of its own;
// - every single kanji, weighed less, so that 紙詰まり and 紙が詰まった still share 紙 and 詰;
// - every kanji that hiragana follow, as the stem of an inflected word (重い, 重く, 重くて);
// - every run of Latin letters and digits with the '-', '.', '_', '/', ':' between them (E-0427,
//   0x80070005, smtp.example.co.jp) as one term, so that an error code or a model number is
//   matched as typed and E-0427 does not match E-0428; and, when such a run holds joiners, its
//   parts of two or more characters (0427).
//
// Blanks, line breaks and punctuation end a run: no term spans them.
enum class TermKind : std::uint8_t { Bigram = 1, Kanji = 2, Word = 3, Stem = 4 };

// A term as a number: the kind in the top bits, then the characters (or, for a Latin word, a
// hash of its letters).
using TermKey = std::uint64_t;

inline TermKind kindOf(TermKey key) {
    return static_cast<TermKind>(key >> 60);
}

// Each term of `folded` once per occurrence, in text order.
void collectTerms(std::string_view folded, std::vector<TermKey>& terms);

// A text's terms each once with how often it occurs, sorted by key.
struct TermCount {
    TermKey key = 0;
    std::uint32_t count = 0;
};
std::vector<TermCount> countTerms(std::vector<TermKey> terms);

} // namespace knowledge
