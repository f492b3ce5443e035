// The libpq functions the server engine calls, each forwarding to the library opened at its
// first use. The program does not link libpq, so these definitions are the ones its calls reach;
// the library's own functions are looked up in its handle alone. Without the library every
// function answers as libpq answers for a missing connection.
#include "platform/store/PostgresLibrary.h"

#include "platform/system/SharedLibrary.h"

#include <libpq-fe.h>

namespace {

platform::SharedLibrary& libpq() {
    // The soname of the ABI that libpq-fe.h describes.
    static platform::SharedLibrary library("libpq.so.5");
    return library;
}

template <typename Function> Function* real(const char* name) {
    return libpq().function<Function>(name);
}

// libpq's messages are UTF-8 here (client_encoding); the reason it is missing reads the same.
const char* missingLibraryMessage() {
    static const QByteArray message = platform::postgresLibraryError().toUtf8();
    return message.constData();
}

} // namespace

QString platform::postgresLibraryError() {
    if (libpq().isLoaded())
        return {};
    return libpq().failure();
}

extern "C" {

PGconn* PQconnectdbParams(const char* const* keywords, const char* const* values,
                          int expand_dbname) {
    static auto* const f = real<decltype(PQconnectdbParams)>("PQconnectdbParams");
    return f ? f(keywords, values, expand_dbname) : nullptr;
}

ConnStatusType PQstatus(const PGconn* conn) {
    static auto* const f = real<decltype(PQstatus)>("PQstatus");
    return f ? f(conn) : CONNECTION_BAD;
}

char* PQerrorMessage(const PGconn* conn) {
    static auto* const f = real<decltype(PQerrorMessage)>("PQerrorMessage");
    return f ? f(conn) : const_cast<char*>(missingLibraryMessage());
}

void PQfinish(PGconn* conn) {
    static auto* const f = real<decltype(PQfinish)>("PQfinish");
    if (f)
        f(conn);
}

void PQreset(PGconn* conn) {
    static auto* const f = real<decltype(PQreset)>("PQreset");
    if (f)
        f(conn);
}

PGTransactionStatusType PQtransactionStatus(const PGconn* conn) {
    static auto* const f = real<decltype(PQtransactionStatus)>("PQtransactionStatus");
    return f ? f(conn) : PQTRANS_UNKNOWN;
}

PGresult* PQexec(PGconn* conn, const char* query) {
    static auto* const f = real<decltype(PQexec)>("PQexec");
    return f ? f(conn, query) : nullptr;
}

int PQsendQueryParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                      const char* const* paramValues, const int* paramLengths,
                      const int* paramFormats, int resultFormat) {
    static auto* const f = real<decltype(PQsendQueryParams)>("PQsendQueryParams");
    return f ? f(conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats,
                 resultFormat)
             : 0;
}

int PQsetSingleRowMode(PGconn* conn) {
    static auto* const f = real<decltype(PQsetSingleRowMode)>("PQsetSingleRowMode");
    return f ? f(conn) : 0;
}

PGresult* PQgetResult(PGconn* conn) {
    static auto* const f = real<decltype(PQgetResult)>("PQgetResult");
    return f ? f(conn) : nullptr;
}

ExecStatusType PQresultStatus(const PGresult* res) {
    static auto* const f = real<decltype(PQresultStatus)>("PQresultStatus");
    return f ? f(res) : PGRES_FATAL_ERROR;
}

char* PQresultErrorMessage(const PGresult* res) {
    static auto* const f = real<decltype(PQresultErrorMessage)>("PQresultErrorMessage");
    return f ? f(res) : const_cast<char*>(missingLibraryMessage());
}

char* PQresultErrorField(const PGresult* res, int fieldcode) {
    static auto* const f = real<decltype(PQresultErrorField)>("PQresultErrorField");
    return f ? f(res, fieldcode) : nullptr;
}

int PQntuples(const PGresult* res) {
    static auto* const f = real<decltype(PQntuples)>("PQntuples");
    return f ? f(res) : 0;
}

char* PQgetvalue(const PGresult* res, int tup_num, int field_num) {
    static auto* const f = real<decltype(PQgetvalue)>("PQgetvalue");
    return f ? f(res, tup_num, field_num) : nullptr;
}

int PQgetlength(const PGresult* res, int tup_num, int field_num) {
    static auto* const f = real<decltype(PQgetlength)>("PQgetlength");
    return f ? f(res, tup_num, field_num) : 0;
}

int PQgetisnull(const PGresult* res, int tup_num, int field_num) {
    static auto* const f = real<decltype(PQgetisnull)>("PQgetisnull");
    return f ? f(res, tup_num, field_num) : 1;
}

char* PQcmdTuples(PGresult* res) {
    static auto* const f = real<decltype(PQcmdTuples)>("PQcmdTuples");
    return f ? f(res) : const_cast<char*>("");
}

void PQclear(PGresult* res) {
    static auto* const f = real<decltype(PQclear)>("PQclear");
    if (f)
        f(res);
}

PGcancel* PQgetCancel(PGconn* conn) {
    static auto* const f = real<decltype(PQgetCancel)>("PQgetCancel");
    return f ? f(conn) : nullptr;
}

void PQfreeCancel(PGcancel* cancel) {
    static auto* const f = real<decltype(PQfreeCancel)>("PQfreeCancel");
    if (f)
        f(cancel);
}

int PQcancel(PGcancel* cancel, char* errbuf, int errbufsize) {
    static auto* const f = real<decltype(PQcancel)>("PQcancel");
    return f ? f(cancel, errbuf, errbufsize) : 0;
}

int PQconsumeInput(PGconn* conn) {
    static auto* const f = real<decltype(PQconsumeInput)>("PQconsumeInput");
    return f ? f(conn) : 0;
}

PGnotify* PQnotifies(PGconn* conn) {
    static auto* const f = real<decltype(PQnotifies)>("PQnotifies");
    return f ? f(conn) : nullptr;
}

void PQfreemem(void* ptr) {
    static auto* const f = real<decltype(PQfreemem)>("PQfreemem");
    if (f)
        f(ptr);
}

} // extern "C"
