// The libcurl functions the transports call, each forwarding to the library opened at its first
// use. The program does not link libcurl, whose TLS, Kerberos and LDAP dependencies would
// otherwise load at every start, so these definitions are the ones its calls reach; the
// library's own functions are looked up in its handle alone. Without the library nothing can be
// set up: the first handle is null and the error text says why.
#include "platform/system/LazyLibrary.h"

#include <QByteArray>
#include <cstdarg>
#include <curl/curl.h>

namespace {

// The soname of the ABI that curl.h describes (Debian's OpenSSL flavour).
constinit platform::LazyLibrary libcurl("libcurl.so.4");

// The function-pointer options take any callback; one type carries each of them on.
using AnyCallback = void (*)();

} // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    static auto* const f = libcurl.function<decltype(curl_global_init)>("curl_global_init");
    return f ? f(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) {
    static auto* const f = libcurl.function<decltype(curl_easy_init)>("curl_easy_init");
    return f ? f() : nullptr;
}

void curl_easy_cleanup(CURL* curl) {
    static auto* const f = libcurl.function<decltype(curl_easy_cleanup)>("curl_easy_cleanup");
    if (f)
        f(curl);
}

CURLcode curl_easy_perform(CURL* curl) {
    static auto* const f = libcurl.function<decltype(curl_easy_perform)>("curl_easy_perform");
    return f ? f(curl) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
    static auto* const f = libcurl.function<decltype(curl_easy_strerror)>("curl_easy_strerror");
    return f ? f(code) : libcurl.failureText();
}

// An option's number says the type of its one argument (curl.h, CURLOPTTYPE_*), so it is read
// as that type and passed on as such.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    static auto* const f = libcurl.function<decltype(curl_easy_setopt)>("curl_easy_setopt");
    if (!f)
        return CURLE_FAILED_INIT;
    std::va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    const bool isFunction = option >= CURLOPTTYPE_FUNCTIONPOINT && option < CURLOPTTYPE_OFF_T;
    const bool isOffset = option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB;
    // curl_off_t is a long on this platform, not on every one: the two reads stay apart.
    // NOLINTBEGIN(bugprone-branch-clone)
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = f(curl, option, va_arg(arguments, long));
    else if (isFunction)
        result = f(curl, option, va_arg(arguments, AnyCallback));
    else if (isOffset)
        result = f(curl, option, va_arg(arguments, curl_off_t));
    else // objects, strings, lists and blobs: a pointer
        result = f(curl, option, va_arg(arguments, void*));
    // NOLINTEND(bugprone-branch-clone)
    va_end(arguments);
    return result;
}

// Every CURLINFO takes a pointer to where the answer goes.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    static auto* const f = libcurl.function<decltype(curl_easy_getinfo)>("curl_easy_getinfo");
    if (!f)
        return CURLE_FAILED_INIT;
    std::va_list arguments;
    va_start(arguments, info);
    const CURLcode result = f(curl, info, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* data) {
    static auto* const f = libcurl.function<decltype(curl_slist_append)>("curl_slist_append");
    return f ? f(list, data) : nullptr;
}

void curl_slist_free_all(struct curl_slist* list) {
    static auto* const f = libcurl.function<decltype(curl_slist_free_all)>("curl_slist_free_all");
    if (f)
        f(list);
}

CURLU* curl_url(void) {
    static auto* const f = libcurl.function<decltype(curl_url)>("curl_url");
    return f ? f() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
    static auto* const f = libcurl.function<decltype(curl_url_cleanup)>("curl_url_cleanup");
    if (f)
        f(handle);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
    static auto* const f = libcurl.function<decltype(curl_url_set)>("curl_url_set");
    return f ? f(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

} // extern "C"
