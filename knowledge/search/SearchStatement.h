#pragma once

#include "knowledge/search/SearchInput.h"
#include "platform/store/SqlConnection.h"

#include <QString>
#include <functional>

namespace knowledge {

struct SqlStatement {
    QString text;
    platform::SqlParams params;
};

// The keyword search: each box whose text is not empty adds one condition on question, blank
// and answer joined (NULL when either is NULL, so such an entry never matches a keyword). The
// conditions are joined without parentheses, so AND binds before OR: 1 OR 2 AND 3 finds what
// 1 finds and what 2 and 3 both find. The trimmed keyword stands in the LIKE pattern as typed: "%"
// and "_" keep their wildcard meaning.
SqlStatement buildSearchStatement(const SearchInput& input);

// The same conditions for any engine: the statement starts with `select`, and `condition(n)` is
// the condition on the n-th bound keyword (counted from 1). Unless `ordered` is false it ends
// with ORDER BY 連番.
SqlStatement buildSearchStatement(const SearchInput& input, const QString& select,
                                  const std::function<QString(std::size_t)>& condition,
                                  bool ordered = true);

} // namespace knowledge
