#pragma once

#include "knowledge/search/SearchMatching.h"
#include "knowledge/search/SearchStatement.h"
#include "platform/store/SqlConnection.h"

#include <QString>
#include <QStringList>
#include <cstddef>

namespace knowledge {

// Everything in which the two engines under the knowledge base differ, one table per engine
// (StoreDialect.cpp), so that the two read side by side. The meaning of each statement is the
// same on both; the spelling differs (placeholders, quoting, how a new key comes back, LIKE), and
// so does what the engine needs around it (a session's settings, the search's, batch sizes).
struct StoreDialect {
    // Run on every new session of the connection, including one made anew after a reconnect.
    QStringList sessionSetup;
    // Run in order, in one transaction, when T_Kwib is missing.
    QStringList createTable;
    // Gives one row, true (t) when the engine's trigrams cover Japanese text; run once the
    // table is made. Empty: the engine has no trigram index to ask about.
    QString japaneseTrigramProbe;

    // Editing.
    QString insertWithMaterials;
    QString insertWithoutMaterials;
    bool insertReturnsEntry; // the insert gives the new row back (RETURNING)
    QString newestEntry;     // otherwise this reads it back within the same transaction
    QString rewrite;
    QString remove;

    // Searching. Either the store holds an index of every entry's texts and searches it in
    // memory (the file), kept in step through the data version, which another connection's
    // change moves on; or the engine searches its own index (the server) and the store reads
    // the hits' entries by key.
    bool searchesInMemory;
    QString dataVersion;
    // Run in the search's own transaction before its key listing, for a listing that the
    // trigram index serves and for one that reads every row.
    struct SearchSettings {
        QString indexServes;
        QString everyRowRead;
    };
    SearchSettings searchSettings;
    // The entries whose keys the bound array (text such as {3,5,9}) names, in no particular
    // order; an entry deleted meanwhile is missing.
    QString entriesByKey;

    // Copying a knowledge base with its keys.
    QString anyEntry;       // gives a row when the table holds an entry
    QString allEntries;     // every entry in key order, its four columns in their order
    QString highestKeyEver; // the highest key ever handed out (deleted entries count)
    QString keepKeysAbove;  // makes new keys start above the bound value
    // Run before copying rows into the empty table, and after them when those before worked.
    QStringList beforeBulkCopy;
    QStringList afterBulkCopy;
    // Rows per insert statement when copying or bringing entries in.
    std::size_t copyBatchRows;
    // Inserts of entries without their rows of values: with their keys (key, question, answer
    // and materials) and with new keys (question, answer and materials); and whether their
    // placeholders are numbered ($1, $2, …) rather than all "?".
    QString insertWithKeys;
    QString insertWithNewKeys;
    bool numberedPlaceholders;

    // Bringing entries in from a file.
    QString highestKey;   // the highest key in the table now (NULL when it is empty)
    QString entryWithKey; // gives a row when an entry has the bound key
    QString entriesAfter; // every entry whose key is above the bound value, in key order

    // Answer suggestions: what their ranking is built from, and how the store follows the
    // changes of other programs.
    QString rankingRows; // every entry's key, question and answer, in key order
    QString entryByKey;  // the entry of the bound key (a server reads many with entriesByKey)
    // One row, t when the server's table tells of its changes (the triggers that createTable
    // makes), and what subscribes a session to them; empty for the file, whose data version
    // tells instead.
    QString changeTriggerProbe;
    QString listenForChanges;

    const QString& searchSettingsFor(bool indexServes) const {
        return indexServes ? searchSettings.indexServes : searchSettings.everyRowRead;
    }
    // Inserts `rows` entries with their keys: key, question, answer and materials of each, in
    // order.
    QString insertWithKeyRows(std::size_t rows) const;
    // Inserts `rows` entries that get new keys: question, answer and materials of each, in order.
    QString insertRows(std::size_t rows) const;
};

const StoreDialect& dialectOf(platform::Engine engine);

// The keyword search in the engine's SQL. `matching` is for the server engine only: the local
// engine's search folds in its index.
SqlStatement buildSearchStatement(const SearchInput& input, platform::Engine engine,
                                  SearchMatching matching = SearchMatching::Exact);

// The server's search as the knowledge window lists it: the keys alone (column 連番), in the
// order the server reads them. A quarter of a large table's texts would take seconds to send,
// and the list shows a screenful at a time; sorting the keys is left to the store. Folded, each
// keyword is compared with the stored folded text that the trigram index serves; exact, with
// the texts with Latin capitals lowered.
SqlStatement buildServerKeyListing(const SearchInput& input, SearchMatching matching);

// True when the trigram index on the folded text serves every condition of the key listing:
// each pattern holds three letters or digits in a row, which give at least one trigram.
bool trigramIndexServes(const SqlStatement& listing, SearchMatching matching);

} // namespace knowledge
