#pragma once

#include "knowledge/search/MatchHighlights.h"
#include "knowledge/search/SearchMatching.h"

#include <QString>
#include <vector>

namespace reportmail {

// The words a report shares with a stored text (question or answer, CR LF line breaks), as runs
// of the text as its box shows it. Compared as the search compares, on the folded texts under
// `matching`: a run is as long as every pair of neighbouring characters in it also stands side by
// side in the report, so ﾌﾟﾘﾝﾀｰ in the report marks プリンター in the entry and 印刷できない marks
// 印刷でき in 印刷できません. Punctuation at either end is left out, and a run of hiragana alone
// ("です", "します") is no word of its own: the report's greeting marks nothing.
std::vector<knowledge::TextSpan> sharedWords(const QString& report, const QString& stored,
                                             knowledge::SearchMatching matching);

} // namespace reportmail
