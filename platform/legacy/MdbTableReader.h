#pragma once

#include "platform/legacy/LegacyTableReader.h"

namespace platform {

// Reads one table of a Jet 4 file in this process, as LegacyTableReader describes: libmdb reads
// the catalog and the table and column definitions and cracks each row into its fields; each
// data page's row slots and every memo's long-value pages are walked here. libmdb can crash,
// loop or run out of memory on a damaged file, so only the reading process of its own
// (kwib-legacy-reader, which LegacyTableReader starts) and the fuzz target use this directly.
class MdbTableReader {
public:
    using Facts = LegacyTableReader::Facts;

    // The file's format is checked before (LegacyTableReader::open); libmdb opens what it can.
    static Result<MdbTableReader> open(const QString& path, const QString& table,
                                       const QStringList& columns);

    MdbTableReader(MdbTableReader&&) noexcept;
    MdbTableReader& operator=(MdbTableReader&&) noexcept;
    ~MdbTableReader();

    const Facts& facts() const;

    // As LegacyTableReader::readRows.
    Status readRows(const std::function<bool(const LegacyRow&)>& onRow);

private:
    struct State;
    explicit MdbTableReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace platform
