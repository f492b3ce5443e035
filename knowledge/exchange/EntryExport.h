#pragma once

#include "knowledge/exchange/ExchangeFile.h"
#include "knowledge/store/KnowledgeStore.h"

#include <cstdint>

namespace knowledge {

// Writes every entry of `store` in 連番 order to `path`, a CSV file or an Excel workbook as its
// name says, and returns how many. The header row is ExchangeColumns; each text is written as
// stored, line breaks (CR LF or LF) included.
//
// CSV (RFC 4180): CR LF between records; a NULL is an empty field, an empty text a quoted
// empty field (""), so the two stay apart in every column; a text that a spreadsheet would
// take for a formula gets an apostrophe in front (see appendCsvText). UTF-8 with a byte-order
// mark unless Shift_JIS is asked for, and then a text that Shift_JIS cannot hold stops the
// export, naming each such entry and character.
// Workbook: one sheet, № a number cell, every text a string cell, NULL and the empty text both a
// blank cell. A text longer than a cell holds (XlsxCellTextLimit UTF-16 units) stops the
// export, naming each such entry; a CSV file holds it.
//
// The file is written beside `path` and renamed onto it only when complete, so a failure leaves
// whatever file had that name as it was.
platform::Result<std::int64_t> exportEntries(KnowledgeStore& store, const QString& path,
                                             const ExportOptions& options);

} // namespace knowledge
