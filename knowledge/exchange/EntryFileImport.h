#pragma once

#include "knowledge/exchange/ExchangeFile.h"
#include "knowledge/store/KnowledgeStore.h"

#include <cstdint>

namespace knowledge {

// Brings the rows of a CSV file or of an Excel workbook's first sheet (as its name says) into
// `store` as new entries, in the file's order, all in one transaction; returns how many.
//
// The first row names the columns (ExchangeColumns, or 連番 for №): 質問 and 回答 must be there,
// № and 資料 may be left out, in any order; columns without a name must stay empty. The file's
// № are read only with `keepKeys`, which makes them the entries' 連番 and the key counter go
// above the highest of them; otherwise the store gives new keys.
//
// CSV: UTF-8 with or without a byte-order mark, or Shift_JIS (Windows-31J), recognised when
// `encoding` is not given (a file that is UTF-8 throughout is taken for UTF-8); an empty field is
// a NULL and a quoted empty field ("") the empty text; an apostrophe that the export put in
// front of a formula-like text is taken off (the text itself is stored as text, never
// evaluated). A wholly empty record (a blank line) is passed over.
// Workbook: a blank cell is the empty text as 質問 or 回答 and NULL as 資料; numbers, truth
// values and dates are taken as the text the file writes; a formula or an error value is refused.
//
// A store that holds entries is refused unless `append` (never with `keepKeys`). A record that
// cannot be read or taken stops the import, naming its record number (the header is 1) and for
// CSV the line it starts on; then, as after every refusal, the store is as it was.
platform::Result<std::int64_t> importEntries(KnowledgeStore& store, const QString& path,
                                             const ImportOptions& options);

} // namespace knowledge
