#pragma once

#include "knowledge/search/SearchMatching.h"

#include <QString>

namespace knowledge {

// How to reach the knowledge base. The report window's short-lived connection uses the same
// values as the knowledge window's.
struct StoreSettings {
    QString folder; // the process's current directory at start
    QString fileName = QStringLiteral("Kwib.mdb");
    QString password;         // DatabasePassword; never logged or shown
    int busyTimeoutMs = 5000; // wait this long for another program's lock
    // KWIB_DATABASE_URL: a libpq connection text naming a PostgreSQL database that holds the
    // knowledge base instead of the file. It may hold a password: never logged or shown.
    QString serverConnection;

    bool onServer() const { return !serverConnection.isEmpty(); }
    // The keyword search blind to width, kana and case (platform::foldForSearch), or the
    // statement's exact matching (KWIB_SEARCH_EXACT=1).
    SearchMatching matching = SearchMatching::Folded;

    QString path() const;
};

} // namespace knowledge
