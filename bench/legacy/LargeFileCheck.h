#pragma once

#include "LargeLegacyFile.h"

#include <QString>

namespace legacybench {

// Whether mdb-export and our reader both read every row of `grown` (grown from `sample`) and
// nothing more: each key once, each row with the very values that reader finds in the sample
// row it copies, and as many rows as the table's own count. Prints what differs.
bool readersAgree(const QString& mdbExport, const QString& sample, const LargeLegacyFile& grown);

} // namespace legacybench
