#pragma once

#include "knowledge/store/StoreSettings.h"
#include "platform/system/Result.h"

#include <cstdint>
#include <functional>

namespace knowledge {

// Told after each copied entry how many are copied and how many the old table holds; returns
// false to stop, which undoes everything.
using ConversionProgress = std::function<bool(std::int64_t copied, std::int64_t total)>;

// Why a conversion or import did not happen; the Error's code. Whatever the reason, the old
// file and the store are as they were before.
enum class ConversionFailure : int {
    Unreadable = 1, // the old file cannot be read whole (damaged, no T_Kwib, another format)
    Cancelled,      // stopped by the user
    StoreNotEmpty,  // the store already holds entries and appending was not asked for
    TargetIsLegacy, // the store to import into is itself an old Access file
    CannotWrite,    // the new store could not be made or written
    CheckFailed,    // the new store did not read back exactly as the old file was read
    CannotRename,   // the files could not be put in place
};

struct ConversionDone {
    std::int64_t copied = 0;
    QString backupPath; // where the old file was kept; empty when it stayed where it was
};

// A conversion that was killed or crashed leaves its temporary store ("Kwib.mdb.XXXXXX.converting")
// in the store's folder; this removes every such file that no conversion holds locked. The next
// conversion calls it, and so does the start.
void removeAbandonedConversions(const StoreSettings& settings);

// The name the old file is kept under: "Kwib.mdb.jet4" beside it, or "Kwib.mdb.2.jet4",
// "Kwib.mdb.3.jet4"... when that is taken. An existing file is never overwritten.
QString legacyBackupPath(const QString& legacyPath);

// Converts the old Access (Jet 4) knowledge base at settings.path() into our store, in place.
// The new store is made as a new Kwib.mdb is made, in a temporary file beside the old one,
// filled in one transaction with every entry's 連番 kept, checked (integrity, row count, every
// row read back and compared), and only then is the old file renamed to legacyBackupPath() and
// the new one renamed into its place. Entries added later get keys above every old key and above
// the old table's own last autonumber.
platform::Result<ConversionDone> convertLegacyStore(const StoreSettings& settings,
                                                    const ConversionProgress& progress);

// Brings the entries of the old Access file `legacyPath` into the store of `settings`, which is
// made when missing; the old file is only read. A store that already holds entries is refused
// unless `append`, and then the entries get new keys. When `legacyPath` is the store's own file,
// this is convertLegacyStore().
platform::Result<ConversionDone> importLegacyFile(const QString& legacyPath,
                                                  const StoreSettings& settings, bool append,
                                                  const ConversionProgress& progress);

} // namespace knowledge
