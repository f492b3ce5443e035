#pragma once

#include "knowledge/exchange/ExchangeFile.h"
#include "knowledge/store/StoreSettings.h"

#include <QTextStream>

namespace app {

// `kwib --export FILE [--encoding ENC]`: writes every entry of the knowledge base of `settings`
// (the working folder's, or the server's) to FILE, a .csv or .xlsx file, and prints how many.
// The result is the exit status: 0 when written, 1 when not (a file of that name is then as it
// was).
int runExport(const QString& file, const knowledge::ExportOptions& options,
              const knowledge::StoreSettings& settings, QTextStream& out, QTextStream& err);

// `kwib --import FILE [--append] [--keep-keys] [--encoding ENC]`: brings the rows of FILE into
// the knowledge base of `settings` (made when missing) and prints how many. The result is the
// exit status: 0 when every row was taken, 1 when nothing was changed.
int runImport(const QString& file, const knowledge::ImportOptions& options,
              const knowledge::StoreSettings& settings, QTextStream& out, QTextStream& err);

} // namespace app
