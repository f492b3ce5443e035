#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace legacybench {

// A Jet 4 file grown from a small sample: its table's rows repeated, each copy with a fresh key.
struct LargeLegacyFile {
    QString path;
    std::int64_t entries = 0;
    std::int64_t bytes = 0;
    // The sample key each key of the grown file copies; a sample key copies itself.
    std::vector<std::pair<std::int64_t, std::int64_t>> copies;
};

// Writes `target` from the Jet 4 file `sample`, whose table T_Kwib keeps its own rows and gains
// copies of them (deleted ones too, which must stay deleted) until it holds `entries` entries.
// Rows with a memo spread over several long-value pages are copied only in one round of the
// sample's rows out of `longEvery`, so that a desk-like mix of mostly short entries, with a few
// very long ones, makes up the file. The copies are new data pages at the end of the file;
// their memos point at the sample's own long-value pages, which the readers may share. The
// table definition gets the new row count and last autonumber, and its usage map becomes the
// form that lists pages anywhere in the file. The table's index is not rebuilt: neither reader
// of the benchmark uses it, and Access would have to repair the file.
std::optional<LargeLegacyFile> growLegacyFile(const QString& sample, const QString& target,
                                              std::int64_t entries, int longEvery);

} // namespace legacybench
