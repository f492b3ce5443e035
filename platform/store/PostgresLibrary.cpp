// The libpq functions the server engine calls, each forwarding to the library opened at its
// first use. The program does not link libpq, so these definitions are the ones its calls reach;
// the library's own functions are looked up in its handle alone. Without the library every
// function answers as libpq answers for a missing connection.
#include "platform/store/PostgresLibrary.h"

#include "platform/system/LazyLibrary.h"

#include <libpq-fe.h>

namespace {

// The soname of the ABI that libpq-fe.h describes.
constinit platform::LazyLibrary libpq("libpq.so.5");

} // namespace

// openPostgres asks this before PQconnectdbParams, whose null answer it reports as a lack of
// memory.
QString platform::postgresLibraryError() {
    return libpq.missing();
}

extern "C" {

// A nonzero expand_dbname lets the dbname value be a whole connection string, which is how
// openPostgres hands over the configured text.
PGconn* PQconnectdbParams(const char* const* keywords, const char* const* values,
                          int expand_dbname) {
    static auto* const f = libpq.function<decltype(PQconnectdbParams)>("PQconnectdbParams");
    return f ? f(keywords, values, expand_dbname) : nullptr;
}

ConnStatusType PQstatus(const PGconn* conn) {
    static auto* const f = libpq.function<decltype(PQstatus)>("PQstatus");
    return f ? f(conn) : CONNECTION_BAD;
}

char* PQerrorMessage(const PGconn* conn) {
    static auto* const f = libpq.function<decltype(PQerrorMessage)>("PQerrorMessage");
    return f ? f(conn) : const_cast<char*>(libpq.failureText());
}

void PQfinish(PGconn* conn) {
    static auto* const f = libpq.function<decltype(PQfinish)>("PQfinish");
    if (f)
        f(conn);
}

// The PGconn pointer stays valid but the server session is new, without its earlier settings, so
// reconnect() reads PQstatus and then runs prepareSession() again.
void PQreset(PGconn* conn) {
    static auto* const f = libpq.function<decltype(PQreset)>("PQreset");
    if (f)
        f(conn);
}

PGTransactionStatusType PQtransactionStatus(const PGconn* conn) {
    static auto* const f = libpq.function<decltype(PQtransactionStatus)>("PQtransactionStatus");
    return f ? f(conn) : PQTRANS_UNKNOWN;
}

PGresult* PQexec(PGconn* conn, const char* query) {
    static auto* const f = libpq.function<decltype(PQexec)>("PQexec");
    // Callers may pass this null straight on: PQresultStatus answers PGRES_FATAL_ERROR for it, and
    // PQclear ignores it.
    return f ? f(conn, query) : nullptr;
}

// Only sends: the results must be read with PQgetResult until it gives null before the next
// command can go out. runOnce passes null types, so the server infers them, and format 0, so
// values come back as text.
int PQsendQueryParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                      const char* const* paramValues, const int* paramLengths,
                      const int* paramFormats, int resultFormat) {
    static auto* const f = libpq.function<decltype(PQsendQueryParams)>("PQsendQueryParams");
    return f ? f(conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats,
                 resultFormat)
             : 0;
}

// Takes effect only between sending the query and the first PQgetResult. Three rows then come as
// three PGRES_SINGLE_TUPLE results and an empty PGRES_TUPLES_OK; on 0 they come together, which
// runOnce reads with the same loop.
int PQsetSingleRowMode(PGconn* conn) {
    static auto* const f = libpq.function<decltype(PQsetSingleRowMode)>("PQsetSingleRowMode");
    return f ? f(conn) : 0;
}

PGresult* PQgetResult(PGconn* conn) {
    static auto* const f = libpq.function<decltype(PQgetResult)>("PQgetResult");
    // Null is also libpq's end of results, so the loop in runOnce ends.
    return f ? f(conn) : nullptr;
}

ExecStatusType PQresultStatus(const PGresult* res) {
    static auto* const f = libpq.function<decltype(PQresultStatus)>("PQresultStatus");
    return f ? f(res) : PGRES_FATAL_ERROR;
}

char* PQresultErrorMessage(const PGresult* res) {
    static auto* const f = libpq.function<decltype(PQresultErrorMessage)>("PQresultErrorMessage");
    return f ? f(res) : const_cast<char*>(libpq.failureText());
}

char* PQresultErrorField(const PGresult* res, int fieldcode) {
    static auto* const f = libpq.function<decltype(PQresultErrorField)>("PQresultErrorField");
    return f ? f(res, fieldcode) : nullptr;
}

int PQntuples(const PGresult* res) {
    static auto* const f = libpq.function<decltype(PQntuples)>("PQntuples");
    return f ? f(res) : 0;
}

// libpq answers an SQL NULL with an empty string, so only PQgetisnull tells the two apart. The
// memory belongs to the result and is gone after PQclear.
char* PQgetvalue(const PGresult* res, int tup_num, int field_num) {
    static auto* const f = libpq.function<decltype(PQgetvalue)>("PQgetvalue");
    return f ? f(res, tup_num, field_num) : nullptr;
}

int PQgetlength(const PGresult* res, int tup_num, int field_num) {
    static auto* const f = libpq.function<decltype(PQgetlength)>("PQgetlength");
    return f ? f(res, tup_num, field_num) : 0;
}

int PQgetisnull(const PGresult* res, int tup_num, int field_num) {
    static auto* const f = libpq.function<decltype(PQgetisnull)>("PQgetisnull");
    // Claiming NULL makes text() and utf8() return nullopt before they ask for a value.
    return f ? f(res, tup_num, field_num) : 1;
}

char* PQcmdTuples(PGresult* res) {
    static auto* const f = libpq.function<decltype(PQcmdTuples)>("PQcmdTuples");
    // libpq gives the count as text, "3" for an UPDATE of three rows and "" for BEGIN; runOnce's
    // atoi turns the empty one into 0.
    return f ? f(res) : const_cast<char*>("");
}

void PQclear(PGresult* res) {
    static auto* const f = libpq.function<decltype(PQclear)>("PQclear");
    if (f)
        f(res);
}

// The object describes the session it was taken from, so prepareSession() replaces it after each
// reconnect.
PGcancel* PQgetCancel(PGconn* conn) {
    static auto* const f = libpq.function<decltype(PQgetCancel)>("PQgetCancel");
    return f ? f(conn) : nullptr;
}

void PQfreeCancel(PGcancel* cancel) {
    static auto* const f = libpq.function<decltype(PQfreeCancel)>("PQfreeCancel");
    if (f)
        f(cancel);
}

// May run on another thread while a statement is under way. A return of 1 means only that the
// request was sent; the statement may still finish normally.
int PQcancel(PGcancel* cancel, char* errbuf, int errbufsize) {
    static auto* const f = libpq.function<decltype(PQcancel)>("PQcancel");
    return f ? f(cancel, errbuf, errbufsize) : 0;
}

int PQconsumeInput(PGconn* conn) {
    static auto* const f = libpq.function<decltype(PQconsumeInput)>("PQconsumeInput");
    return f ? f(conn) : 0;
}

// Each notification is handed over to the caller, who frees it with PQfreemem; null means none are
// left.
PGnotify* PQnotifies(PGconn* conn) {
    static auto* const f = libpq.function<decltype(PQnotifies)>("PQnotifies");
    return f ? f(conn) : nullptr;
}

void PQfreemem(void* ptr) {
    static auto* const f = libpq.function<decltype(PQfreemem)>("PQfreemem");
    if (f)
        f(ptr);
}

} // extern "C"
