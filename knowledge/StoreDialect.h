#pragma once

#include "SearchQuery.h"
#include "platform/store/SqlConnection.h"

#include <QString>
#include <QStringList>

namespace knowledge {

// The statements of the knowledge base in each engine's own SQL. The meaning is the same on
// both; only the spelling differs (placeholders, quoting, how a new key comes back, LIKE).
struct StoreDialect {
    QStringList createTable; // run in order, in one transaction, when T_Kwib is missing
    QString insertWithMaterials;
    QString insertWithoutMaterials;
    bool insertReturnsEntry; // the insert gives the new row back (RETURNING)
    QString newestEntry;     // otherwise this reads it back within the same transaction
    QString beginWrite;
    QString rewrite;
    QString remove;
    // Copying a knowledge base with its keys.
    QString anyEntry;       // gives a row when the table holds an entry
    QString allEntries;     // every entry in key order
    QString insertWithKey;  // key, question, answer, materials
    QString highestKeyEver; // the highest key ever handed out (deleted entries count)
    QString keepKeysAbove;  // makes new keys start above the bound value
};

const StoreDialect& dialectOf(platform::Engine engine);

// The keyword search in the engine's SQL; `folded` compares both sides in the search folding's
// form (server engine only: the local engine's search folds in its index).
SqlStatement buildSearchStatement(const SearchInput& input, platform::Engine engine,
                                  bool folded = false);

} // namespace knowledge
