/*
 * Turns the keyword boxes into one SQL statement with bound patterns. The short overload supplies
 * the select and a condition with a plain placeholder; the general one does the joining.
 */
#include "knowledge/search/SearchStatement.h"

#include "knowledge/EntryText.h"

namespace knowledge {

SqlStatement buildSearchStatement(const SearchInput& input) {
    return buildSearchStatement(input, QStringLiteral("SELECT * FROM T_Kwib"), [](std::size_t) {
        return QStringLiteral("質問 || ' ' || 回答 LIKE ?");
    });
}

SqlStatement buildSearchStatement(const SearchInput& input, const QString& select,
                                  const std::function<QString(std::size_t)>& condition,
                                  bool ordered) {
    SqlStatement statement{select, {}};
    bool opened = false;
    for (std::size_t box = 0; box < input.keywords.size(); ++box) {
        const QString& typed = input.keywords[box];
        // The text is tested before trimming, so a box holding only blanks still adds a condition.
        if (typed.isEmpty())
            continue;
        // The join belongs to the box being added: with boxes 1 and 3 filled, andChosen[1] joins
        // them and andChosen[0] is ignored.
        if (!opened)
            statement.text += QStringLiteral(" WHERE ");
        else
            statement.text +=
                input.andChosen[box - 1] ? QStringLiteral(" AND ") : QStringLiteral(" OR ");
        opened = true;
        statement.params.emplace_back(QLatin1Char('%') + trimBlanks(typed) + QLatin1Char('%'));
        // The parameter is bound first, so the size is already this keyword's number, counted from
        // 1.
        statement.text += condition(statement.params.size());
    }
    if (ordered)
        statement.text += QStringLiteral(" ORDER BY 連番");
    return statement;
}

} // namespace knowledge
