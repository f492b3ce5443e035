#include "app/SuggestCommand.h"

#include "knowledge/store/StoreSuggestions.h"

namespace app {

int suggestAnswers(const knowledge::StoreSettings& settings, const QByteArray& text,
                   std::size_t limit, QTextStream& out, QTextStream& err) {
    knowledge::StoreSuggestions suggestions(settings);
    auto found = suggestions.suggest(QString::fromUtf8(text), limit);
    if (!found) {
        // A connection text may hold a password; the store's messages never show it.
        err << QStringLiteral("ナレッジベースを開けません: ") << found.error().message << Qt::endl;
        return 1;
    }
    for (const knowledge::Suggestion& suggestion : found.value())
        out << suggestion.key << '\t' << QString::number(suggestion.score, 'f', 4) << '\t'
            << suggestion.firstLine << '\n';
    out.flush();
    return 0;
}

} // namespace app
