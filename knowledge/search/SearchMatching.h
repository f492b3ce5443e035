#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace knowledge {

// How the keyword search compares keywords with the stored texts.
enum class SearchMatching {
    // Width, kana and case blind: both sides are compared in platform::foldForSearch's form.
    Folded,
    // The statement's own matching: only the case of ASCII letters is ignored, as the engine's
    // LIKE ignores it (KWIB_SEARCH_EXACT=1).
    Exact,
};

// The form in which the search compares texts under `matching`.
std::string foldText(std::string_view utf8, SearchMatching matching);

} // namespace knowledge
