// The libzip functions the workbook reader calls, each forwarding to the library opened at its
// first use. The program does not link libzip, so these definitions are the ones its calls
// reach; the library's own functions are looked up in its handle alone. Without the library no
// archive opens.
#include "platform/spreadsheet/ZipLibrary.h"

#include "platform/system/LazyLibrary.h"

#include <zip.h>

namespace {

// The soname of the ABI that zip.h describes (Debian's libzip4, 1.7).
constinit platform::LazyLibrary libzip("libzip.so.4");

} // namespace

QString platform::zipLibraryError() {
    return libzip.missing();
}

extern "C" {

zip_t* zip_open(const char* path, int flags, int* errorp) {
    static auto* const f = libzip.function<decltype(zip_open)>("zip_open");
    if (f)
        return f(path, flags, errorp);
    if (errorp != nullptr)
        *errorp = ZIP_ER_INTERNAL;
    return nullptr;
}

void zip_discard(zip_t* archive) {
    static auto* const f = libzip.function<decltype(zip_discard)>("zip_discard");
    if (f)
        f(archive);
}

zip_int64_t zip_name_locate(zip_t* archive, const char* fname, zip_flags_t flags) {
    static auto* const f = libzip.function<decltype(zip_name_locate)>("zip_name_locate");
    return f ? f(archive, fname, flags) : -1;
}

zip_file_t* zip_fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
    static auto* const f = libzip.function<decltype(zip_fopen_index)>("zip_fopen_index");
    return f ? f(archive, index, flags) : nullptr;
}

zip_int64_t zip_fread(zip_file_t* file, void* buf, zip_uint64_t nbytes) {
    static auto* const f = libzip.function<decltype(zip_fread)>("zip_fread");
    return f ? f(file, buf, nbytes) : -1;
}

int zip_fclose(zip_file_t* file) {
    static auto* const f = libzip.function<decltype(zip_fclose)>("zip_fclose");
    return f ? f(file) : ZIP_ER_INTERNAL;
}

const char* zip_strerror(zip_t* archive) {
    static auto* const f = libzip.function<decltype(zip_strerror)>("zip_strerror");
    return f ? f(archive) : libzip.failureText();
}

const char* zip_file_strerror(zip_file_t* file) {
    static auto* const f = libzip.function<decltype(zip_file_strerror)>("zip_file_strerror");
    return f ? f(file) : libzip.failureText();
}

void zip_error_init_with_code(zip_error_t* error, int ze) {
    static auto* const f =
        libzip.function<decltype(zip_error_init_with_code)>("zip_error_init_with_code");
    if (f)
        f(error, ze);
}

const char* zip_error_strerror(zip_error_t* error) {
    static auto* const f = libzip.function<decltype(zip_error_strerror)>("zip_error_strerror");
    return f ? f(error) : libzip.failureText();
}

void zip_error_fini(zip_error_t* error) {
    static auto* const f = libzip.function<decltype(zip_error_fini)>("zip_error_fini");
    if (f)
        f(error);
}

} // extern "C"
