#pragma once

#include "knowledge/search/SearchStatement.h"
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
    QString highestKeyEver; // the highest key ever handed out (deleted entries count)
    QString keepKeysAbove;  // makes new keys start above the bound value
    // Run before copying rows into the empty table, and after them when those before worked.
    QStringList beforeBulkCopy;
    QStringList afterBulkCopy;
};

const StoreDialect& dialectOf(platform::Engine engine);

// Rows per statement when copying a knowledge base: one round trip to a server each. Their 800
// values stay within the local engine's limit of 999 bound values in a statement.
inline constexpr std::size_t CopyBatchRows = 200;

// Inserts `rows` entries with their keys: key, question, answer and materials of each, in order.
QString insertWithKeyRows(platform::Engine engine, std::size_t rows);

// What a server's keyword search compares each keyword with: the stored folded text that the
// trigram index serves; the same folding computed row by row (a table made before that column,
// opened by a role that may not add it); or, exact, the texts with Latin capitals lowered.
enum class ServerMatching { FoldedColumn, FoldedExpression, Exact };

// The keyword search in the engine's SQL (`matching` is for the server engine only: the local
// engine's search folds in its index).
SqlStatement buildSearchStatement(const SearchInput& input, platform::Engine engine,
                                  ServerMatching matching = ServerMatching::Exact);

// The server's search as the knowledge window lists it: the keys alone (column 連番), in the
// order the server reads them. A quarter of a large table's texts would take seconds to send,
// and the list shows a screenful at a time; sorting the keys is left to the store.
SqlStatement buildServerKeyListing(const SearchInput& input, ServerMatching matching);

// True when the trigram index on the folded text serves every condition of the key listing:
// each pattern holds three letters or digits in a row, which give at least one trigram.
bool trigramIndexServes(const SqlStatement& listing, ServerMatching matching);

// Sets, for the rest of the transaction, what the server's search needs to share a common
// keyword's rows among the server's parallel workers; the query gives one row.
QString serverSearchSettings(bool indexServes);

// The entries whose keys the bound array (text such as {3,5,9}) names, in no particular order;
// an entry deleted meanwhile is missing.
QString serverEntriesByKey();

// True when the server's table holds the folded text column; the query gives one row with t or f.
QString serverFoldedColumnQuery();

// True when the server's table tells of its changes (the triggers that the steps of
// createTable make); one row with t or f.
QString serverChangeTriggerQuery();
// Subscribes the session to those changes' notifications.
QString serverListenForChanges();

// Every entry's key, question and answer in key order: what the answer ranking is built from.
QString rankingRows(platform::Engine engine);
// The local store's entry of the bound key (a server reads several with serverEntriesByKey).
QString localEntryByKey();

} // namespace knowledge
