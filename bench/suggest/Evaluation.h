#pragma once

#include <QStringList>

namespace suggestbench {

// Prints, for the labelled evaluation set in `path`, recall at 1, 3 and 5 and MRR@5 of the
// answer ranking and of the BM25 reference, on the reports held out while tuning and on the
// whole set; with `tuningOnly`, on the other two thirds alone. `settings` are name=value pairs
// that change the ranking's weights, to try them. Returns the process's exit code.
int printEvaluation(const QString& path, bool tuningOnly, const QStringList& settings);

} // namespace suggestbench
