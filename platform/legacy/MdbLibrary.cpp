// The libmdb functions the legacy reader calls, each forwarding to the library opened at its
// first use. The program does not link libmdb, so these definitions are the ones its calls
// reach; the library's own functions are looked up in its handle alone. Without the library
// nothing opens.
#include "platform/legacy/MdbLibrary.h"

#include "platform/system/LazyLibrary.h"

#include <mdbtools.h>

namespace {

// The soname of the ABI that mdbtools.h describes (Debian's libmdb3, mdbtools 1.0).
constinit platform::LazyLibrary libmdb("libmdb.so.3");

} // namespace

QString platform::mdbLibraryError() {
    return libmdb.missing();
}

extern "C" {

MdbHandle* mdb_open(const char* filename, MdbFileFlags flags) {
    static auto* const f = libmdb.function<decltype(mdb_open)>("mdb_open");
    return f ? f(filename, flags) : nullptr;
}

void mdb_close(MdbHandle* mdb) {
    static auto* const f = libmdb.function<decltype(mdb_close)>("mdb_close");
    if (f)
        f(mdb);
}

GPtrArray* mdb_read_catalog(MdbHandle* mdb, int obj_type) {
    static auto* const f = libmdb.function<decltype(mdb_read_catalog)>("mdb_read_catalog");
    return f ? f(mdb, obj_type) : nullptr;
}

MdbTableDef* mdb_read_table_by_name(MdbHandle* mdb, gchar* table_name, int obj_type) {
    static auto* const f =
        libmdb.function<decltype(mdb_read_table_by_name)>("mdb_read_table_by_name");
    return f ? f(mdb, table_name, obj_type) : nullptr;
}

GPtrArray* mdb_read_columns(MdbTableDef* table) {
    static auto* const f = libmdb.function<decltype(mdb_read_columns)>("mdb_read_columns");
    return f ? f(table) : nullptr;
}

void mdb_free_tabledef(MdbTableDef* table) {
    static auto* const f = libmdb.function<decltype(mdb_free_tabledef)>("mdb_free_tabledef");
    if (f)
        f(table);
}

ssize_t mdb_read_pg(MdbHandle* mdb, unsigned long pg) {
    static auto* const f = libmdb.function<decltype(mdb_read_pg)>("mdb_read_pg");
    return f ? f(mdb, pg) : 0;
}

int mdb_crack_row(MdbTableDef* table, int row_start, size_t row_size, MdbField* fields) {
    static auto* const f = libmdb.function<decltype(mdb_crack_row)>("mdb_crack_row");
    return f ? f(table, row_start, row_size, fields) : 0;
}

gint32 mdb_map_find_next(MdbHandle* mdb, unsigned char* map, unsigned int map_sz,
                         guint32 start_pg) {
    static auto* const f = libmdb.function<decltype(mdb_map_find_next)>("mdb_map_find_next");
    return f ? f(mdb, map, map_sz, start_pg) : -1;
}

} // extern "C"
