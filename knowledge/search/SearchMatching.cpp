/*
 * Gives keywords and stored texts one comparable form, either the platform's folding or a lowering
 * of A to Z alone.
 */
#include "knowledge/search/SearchMatching.h"

#include "platform/text/SearchFolding.h"

namespace knowledge {

std::string foldText(std::string_view utf8, SearchMatching matching) {
    if (matching == SearchMatching::Folded)
        return platform::foldForSearch(utf8);
    std::string lowered(utf8);
    for (char& byte : lowered) {
        // Bytes of multi-byte UTF-8 characters are 0x80 or above, so they pass unchanged.
        if (byte >= 'A' && byte <= 'Z')
            byte = static_cast<char>(byte - 'A' + 'a');
    }
    return lowered;
}

} // namespace knowledge
