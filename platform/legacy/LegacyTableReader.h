#pragma once

#include "platform/legacy/LegacyFormat.h"
#include "platform/system/Result.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace platform {

// Why a legacy table could not be read; the Error's code.
enum class LegacyReadFailure : int {
    CannotOpen = 1,    // the file cannot be opened or is not an Access file
    UnsupportedFormat, // an Access 97 (Jet 3) file or an ACE (.accdb) file
    NoTable,           // the file has no table of that name
    NoColumn,          // the table lacks a column asked for, or it has another kind
    Damaged,           // a page, a row or a memo cannot be read whole
    CountMismatch,     // the rows found differ from the table's own row count
    Cancelled,         // the caller stopped the reading
};

// A column value as the file holds it: NULL, a whole number, or a text.
using LegacyValue = std::variant<std::nullptr_t, std::int64_t, QString>;
// One row: the values of the asked-for columns, in the order they were asked for.
using LegacyRow = std::vector<LegacyValue>;

// Reads one table of a Jet 4 file, row by row, without losing anything: each data page's row
// slots are walked here (deleted rows and relocated copies skipped, moved rows followed), every
// memo is read whole from its long-value pages, and the rows found must add up to the table's
// own row count. libmdb reads the catalog and the table and column definitions and cracks each
// row into its fields. The database password only guards Access's own front end; it does not
// encrypt the pages, so none is needed here.
class LegacyTableReader {
public:
    struct Facts {
        std::int64_t rowCount = 0;       // the table definition's row count
        std::int64_t lastAutonumber = 0; // the last number the table's autonumber handed out
    };

    // Opens `path` and finds `table` with `columns`; integer columns (Long Integer, Integer,
    // Byte) come out as whole numbers, Text and Memo columns as texts.
    static Result<LegacyTableReader> open(const QString& path, const QString& table,
                                          const QStringList& columns);

    LegacyTableReader(LegacyTableReader&&) noexcept;
    LegacyTableReader& operator=(LegacyTableReader&&) noexcept;
    ~LegacyTableReader();

    const Facts& facts() const;

    // Hands every row to `onRow`, in the file's order; `onRow` returns false to stop, which
    // ends the reading with Cancelled. Fails when anything cannot be read, so no row is ever
    // left out silently.
    Status readRows(const std::function<bool(const LegacyRow&)>& onRow);

private:
    struct State;
    explicit LegacyTableReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace platform
