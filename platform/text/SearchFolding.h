#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace platform {

// The form in which keywords and stored texts are compared by the keyword search, so that the
// ways Japanese text is typed find each other:
//
// 1. NFKC with case folding (Unicode's NFKC_Casefold): full-width letters, digits and symbols
//    become ASCII ("ＰＣ" and "PC" both "pc"), half-width katakana become full-width with their
//    sound marks joined ("ﾌﾟﾘﾝﾀｰ" becomes "プリンター"), the ideographic space a blank, letters of
//    every script lose their case, and compatibility forms are spelled out ("㈱" becomes "(株)",
//    "㍻" "平成", "℡" "tel").
// 2. Katakana (U+30A1 to U+30F6, U+30FD and U+30FE) become hiragana ("パスワード" becomes
//    "ぱすわーど"). The prolonged sound mark "ー", the middle dot "・" and the katakana that have
//    no hiragana (ヷ ヸ ヹ ヺ) stay.
//
// One exception to step 1, on purpose: circled, parenthesised and full-stop numbers and letters
// ("①", "⑴", "⒈", "ⓐ", "㉑") stay as they are. Answers number their steps with them, and folding
// them to digits would make "1" find every first step and "①" every "1".
//
// Kanji, hiragana, CJK punctuation ("「」、。〜") and line breaks (CR LF) are unchanged. The rule
// is the same for every store engine; the table in tests/support/FoldingCases.h is its check.
std::string foldForSearch(std::string_view utf8);
QString foldForSearch(const QString& text);

} // namespace platform
