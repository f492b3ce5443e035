#pragma once

#include "knowledge/search/IndexSnapshot.h"
#include "knowledge/search/KeywordPattern.h"
#include "knowledge/search/SearchInput.h"

#include <cstdint>
#include <vector>

namespace knowledge {

// The keyword row's condition, evaluated as the statement evaluates it: each box whose text is
// not empty adds its trimmed keyword; the keywords are joined in box order by their AND or OR
// without parentheses, so AND binds first and the condition is an OR of AND groups.
class SearchCondition {
public:
    // `counts`, when given, tells how often each byte occurs in the folded texts searched.
    SearchCondition(const SearchInput& input, SearchMatching matching,
                    const ByteCounts* counts = nullptr);

    // The hits in `snapshot`, searched on all cores.
    std::vector<std::uint32_t> positionsIn(const IndexSnapshot& snapshot) const;

private:
    std::vector<std::uint32_t> positionsIn(const IndexBlock& block, std::uint32_t first) const;

    std::vector<std::vector<KeywordPattern>> groups_; // none: no keyword, every entry
};

} // namespace knowledge
