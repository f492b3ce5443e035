/*
 * Opens an encrypted store read-only through SQLite's C API and times one statement on it, with no
 * layer of the program in between. The connection owns the raw handle from the moment it exists,
 * so every early return closes it. A run prepares, binds, steps through all rows and counts rows
 * and text bytes; failures come back as the engine's own code and message.
 */
#include "BareQuery.h"

#include "bench/common/Stopwatch.h"

#include <QFile>
#include <sqlite3.h>

using platform::Error;
using platform::Result;

namespace searchbench {

namespace {

// With no handle there is no message to ask for, so a general error code and the step's name are
// returned.
Error engineError(sqlite3* db, const char* what) {
    return Error{db ? sqlite3_errcode(db) : SQLITE_ERROR,
                 QString::fromUtf8(what) + QStringLiteral(": ") +
                     QString::fromUtf8(db ? sqlite3_errmsg(db) : "")};
}

} // namespace

Result<BareConnection> BareConnection::open(const knowledge::StoreSettings& settings) {
    sqlite3* raw = nullptr;
    const QByteArray path = QFile::encodeName(settings.path());
    const int rc = sqlite3_open_v2(path.constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // SQLite can hand out a handle even when opening fails, and that one must be closed too, so it
    // gets its owner before the result is checked.
    BareConnection connection(raw);
    if (rc != SQLITE_OK)
        return engineError(raw, "open");
    const QByteArray key = settings.password.toUtf8();
    // The key must be set before anything touches the file's pages, and the page size before the
    // first read.
    if (sqlite3_key(raw, key.constData(), static_cast<int>(key.size())) != SQLITE_OK)
        return engineError(raw, "key");
    if (sqlite3_exec(raw, "PRAGMA cipher_page_size = 4096", nullptr, nullptr, nullptr) != SQLITE_OK)
        return engineError(raw, "cipher_page_size");
    // Setting a key does not test it. A wrong key or page size only shows when a page is
    // decrypted, which this query forces.
    if (sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) !=
        SQLITE_OK)
        return engineError(raw, "first read");
    return connection;
}

BareConnection::~BareConnection() {
    // A connection that was moved from holds null, so the handle is closed once.
    if (db_)
        sqlite3_close_v2(db_);
}

Result<BareRun> BareConnection::run(const knowledge::SqlStatement& statement) {
    const bench::Stopwatch clock;
    const QByteArray sql = statement.text.toUtf8();
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(db_, sql.constData(), static_cast<int>(sql.size()), &prepared,
                           nullptr) != SQLITE_OK)
        return engineError(db_, "prepare");
    for (std::size_t i = 0; i < statement.params.size(); ++i) {
        // The search statement binds only texts.
        const QByteArray value = std::get<QString>(statement.params[i]).toUtf8();
        // Parameters count from 1. The engine must copy the bytes, because value is gone after
        // this turn of the loop.
        sqlite3_bind_text(prepared, static_cast<int>(i) + 1, value.constData(),
                          static_cast<int>(value.size()), SQLITE_TRANSIENT);
    }
    BareRun run;
    const int columns = sqlite3_column_count(prepared);
    int rc;
    while ((rc = sqlite3_step(prepared)) == SQLITE_ROW) {
        ++run.rows;
        for (int column = 0; column < columns; ++column) {
            // Asking for the text first makes the byte count that follows the UTF-8 length; a NULL
            // adds 0.
            sqlite3_column_text(prepared, column);
            run.textBytes += sqlite3_column_bytes(prepared, column);
        }
    }
    sqlite3_finalize(prepared);
    if (rc != SQLITE_DONE)
        return engineError(db_, "step");
    run.time = clock.elapsed();
    return run;
}

} // namespace searchbench
