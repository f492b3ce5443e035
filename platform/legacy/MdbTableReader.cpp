#include "platform/legacy/MdbTableReader.h"

#include "platform/legacy/JetText.h"
#include "platform/legacy/MdbLibrary.h"

#include <QFile>
#include <QFileInfo>
#include <array>
#include <cstring>
#include <mdbtools.h>
#include <optional>

namespace platform {

namespace {

// Jet 4 page layout (the format notes of the mdbtools project, "HACKING", and what Access and
// Jackcess write): a data page starts with type 0x01, holds the owning table's definition page
// at offset 4 and its row count at row_count_offset, followed by one 16-bit slot per row. A
// slot's low 13 bits are where the row starts; rows fill the page from its end, so a row ends
// where the slot before it starts.
constexpr unsigned char DataPageType = 0x01;
constexpr unsigned char TableDefinitionPageType = 0x02;
constexpr std::uint16_t SlotOffsetMask = 0x1fff;
// A row that was deleted, and also the relocated copy of a row that grew too big for its page:
// that copy is reached only through the pointer in the row's own slot.
constexpr std::uint16_t SlotDeletedOrRelocated = 0x8000;
// The row moved: its bytes are a pointer (row number, then a 3-byte page number) to the copy.
constexpr std::uint16_t SlotMovedPointer = 0x4000;
constexpr int PointerSize = 4;
// The table definition's count of autonumbers handed out so far.
constexpr int LastAutonumberOffset = 20;
// A row that moved again and again still ends after a few hops; more means a loop.
constexpr int MaxPointerHops = 16;

// A memo field in a row: 4 bytes of length and kind, a 4-byte long-value pointer, 4 unused.
constexpr int MemoHeaderSize = 12;
constexpr std::uint32_t MemoInline = 0x80000000;
constexpr std::uint32_t MemoSinglePage = 0x40000000;
constexpr std::uint32_t MemoLengthMask = 0x3fffffff;
constexpr std::uint32_t MemoKindMask = 0xc0000000;
// Long-value pages carry this name where data pages name their table.
constexpr char LongValueSignature[] = {'L', 'V', 'A', 'L'};

std::uint16_t get16(const unsigned char* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t get32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

Error failure(LegacyReadFailure kind, const QString& text) {
    return Error{static_cast<int>(kind), text};
}

Error damaged(const QString& text) {
    return failure(LegacyReadFailure::Damaged, text);
}

enum class ValueKind { Integer, Text };

std::optional<ValueKind> valueKindOf(int columnType) {
    switch (columnType) {
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
        return ValueKind::Integer;
    case MDB_TEXT:
    case MDB_MEMO:
        return ValueKind::Text;
    default:
        return std::nullopt;
    }
}

// Where a row lies: its page and slot, and its bytes on that page.
struct RowPlace {
    std::uint32_t page = 0;
    int slot = 0;
    int start = 0;
    int size = 0;
    std::uint16_t flags = 0;
};

// Pages read lately, kept so that a row's data page is not read again after its memos' pages,
// nor a long-value page that holds the memos of several rows once per memo.
constexpr std::size_t KeptPages = 16;

struct KeptPage {
    std::int64_t number = -1;
    std::uint64_t lastUsed = 0;
    std::vector<unsigned char> bytes;
};

// A column's raw field, copied out of the page before other pages are read.
struct RawField {
    bool isNull = true;
    QByteArray bytes;
};

} // namespace

struct MdbTableReader::State {
    MdbHandle* mdb = nullptr;
    MdbTableDef* table = nullptr;
    std::vector<int> columnIndex; // position of each asked-for column in the table definition
    std::vector<ValueKind> kinds;
    std::vector<QString> names;
    Facts facts;
    int pageSize = 0;
    std::uint32_t pageCount = 0;
    std::int64_t loadedPage = -1; // the page now in mdb->pg_buf
    std::array<KeptPage, KeptPages> kept;
    std::uint64_t pageUses = 0;
    std::vector<MdbField> fields;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (table)
            mdb_free_tabledef(table);
        if (mdb)
            mdb_close(mdb);
    }

    Result<const unsigned char*> page(std::uint32_t number);
    Result<std::vector<RowPlace>> slotsOf(std::uint32_t number);
    Result<RowPlace> rowAt(std::uint32_t number, int slot);
    Result<RowPlace> followMoves(RowPlace place);
    Result<std::vector<RawField>> crack(const RowPlace& place);
    Result<QByteArray> longValue(const QByteArray& header, const QString& column);
    Result<LegacyValue> valueOf(const RawField& field, std::size_t column);
    Status readRow(const RowPlace& place, LegacyRow& row);
};

// Puts page `number` in mdb->pg_buf, where libmdb cracks rows.
Result<const unsigned char*> MdbTableReader::State::page(std::uint32_t number) {
    if (loadedPage == number)
        return static_cast<const unsigned char*>(mdb->pg_buf);
    if (number >= pageCount)
        return damaged(QStringLiteral("ページ %1 はファイルの終わりより後にあります（ファイルが"
                                      "途中で切れています）")
                           .arg(number));
    KeptPage* oldest = &kept[0];
    for (KeptPage& page : kept) {
        if (page.number == number) {
            std::memcpy(mdb->pg_buf, page.bytes.data(), page.bytes.size());
            page.lastUsed = ++pageUses;
            loadedPage = number;
            return static_cast<const unsigned char*>(mdb->pg_buf);
        }
        if (page.lastUsed < oldest->lastUsed)
            oldest = &page;
    }
    // libmdb reads the page (and decodes it, in a file Access "encoded").
    if (mdb_read_pg(mdb, number) != pageSize) {
        loadedPage = -1;
        return damaged(QStringLiteral("ページ %1 を読めません").arg(number));
    }
    loadedPage = number;
    oldest->number = number;
    oldest->lastUsed = ++pageUses;
    oldest->bytes.assign(mdb->pg_buf, mdb->pg_buf + pageSize);
    return static_cast<const unsigned char*>(mdb->pg_buf);
}

Result<std::vector<RowPlace>> MdbTableReader::State::slotsOf(std::uint32_t number) {
    auto loaded = page(number);
    if (!loaded)
        return loaded.error();
    const unsigned char* bytes = loaded.value();
    const int countOffset = mdb->fmt->row_count_offset;
    const int slots = get16(bytes + countOffset);
    const int firstSlot = countOffset + 2;
    if (firstSlot + 2 * slots > pageSize)
        return damaged(
            QStringLiteral("ページ %1 の行の数 (%2) が壊れています").arg(number).arg(slots));
    std::vector<RowPlace> places;
    places.reserve(static_cast<std::size_t>(slots));
    int end = pageSize;
    for (int slot = 0; slot < slots; ++slot) {
        const std::uint16_t raw = get16(bytes + firstSlot + std::ptrdiff_t{2} * slot);
        const int start = raw & SlotOffsetMask;
        RowPlace place{number, slot, start, end - start,
                       static_cast<std::uint16_t>(raw & ~SlotOffsetMask)};
        // A deleted row may have given its bytes back; only rows that count must lie inside.
        if (!(place.flags & SlotDeletedOrRelocated)) {
            if (start < firstSlot + 2 * slots || start >= end)
                return damaged(
                    QStringLiteral("ページ %1 の行 %2 の位置が壊れています").arg(number).arg(slot));
        }
        places.push_back(place);
        if (start > firstSlot && start < end)
            end = start;
    }
    return places;
}

Result<RowPlace> MdbTableReader::State::rowAt(std::uint32_t number, int slot) {
    auto places = slotsOf(number);
    if (!places)
        return places.error();
    if (slot < 0 || static_cast<std::size_t>(slot) >= places.value().size())
        return damaged(QStringLiteral("ページ %1 に行 %2 がありません").arg(number).arg(slot));
    const RowPlace place = places.value()[static_cast<std::size_t>(slot)];
    const int firstRowByte =
        mdb->fmt->row_count_offset + 2 + 2 * static_cast<int>(places.value().size());
    if (place.start < firstRowByte || place.size <= 0)
        return damaged(
            QStringLiteral("ページ %1 の行 %2 の位置が壊れています").arg(number).arg(slot));
    return place;
}

Result<RowPlace> MdbTableReader::State::followMoves(RowPlace place) {
    for (int hop = 0; place.flags & SlotMovedPointer; ++hop) {
        if (hop == MaxPointerHops)
            return damaged(QStringLiteral("ページ %1 の行 %2 の移動先がたどれません（循環）")
                               .arg(place.page)
                               .arg(place.slot));
        if (place.size < PointerSize)
            return damaged(QStringLiteral("ページ %1 の行 %2 の移動先が壊れています")
                               .arg(place.page)
                               .arg(place.slot));
        auto loaded = page(place.page);
        if (!loaded)
            return loaded.error();
        const unsigned char* pointer = loaded.value() + place.start;
        const int slot = pointer[0];
        const std::uint32_t target = pointer[1] | (pointer[2] << 8) | (pointer[3] << 16);
        auto moved = rowAt(target, slot);
        if (!moved)
            return moved.error();
        place = moved.value();
    }
    return place;
}

Result<std::vector<RawField>> MdbTableReader::State::crack(const RowPlace& place) {
    auto loaded = page(place.page);
    if (!loaded)
        return loaded.error();
    const unsigned char* bytes = loaded.value();
    const int cracked =
        mdb_crack_row(table, place.start, static_cast<size_t>(place.size), fields.data());
    if (cracked <= 0)
        return damaged(
            QStringLiteral("ページ %1 の行 %2 を読めません").arg(place.page).arg(place.slot));

    std::vector<RawField> raw(columnIndex.size());
    for (std::size_t i = 0; i < columnIndex.size(); ++i) {
        const MdbField& field = fields[static_cast<std::size_t>(columnIndex[i])];
        if (field.is_null)
            continue;
        // libmdb points into the page it was given; a field outside its row is a damaged row.
        const auto* value = static_cast<const unsigned char*>(field.value);
        if (field.siz < 0 || value < bytes + place.start ||
            value + field.siz > bytes + place.start + place.size)
            return damaged(QStringLiteral("ページ %1 の行 %2 の列「%3」が行の外を指しています")
                               .arg(place.page)
                               .arg(place.slot)
                               .arg(names[i]));
        raw[i].isNull = false;
        raw[i].bytes = QByteArray(reinterpret_cast<const char*>(value), field.siz);
    }
    return raw;
}

// A memo's bytes: inline after the header, in one long-value row (LVAL type 1), or in a chain of
// long-value rows that each start with the pointer to the next (LVAL type 2).
Result<QByteArray> MdbTableReader::State::longValue(const QByteArray& header,
                                                    const QString& column) {
    const auto* head = reinterpret_cast<const unsigned char*>(header.constData());
    const std::uint32_t lengthAndKind = get32(head);
    const std::uint32_t length = lengthAndKind & MemoLengthMask;
    const std::uint32_t kind = lengthAndKind & MemoKindMask;
    if (kind == MemoInline) {
        if (length != static_cast<std::uint32_t>(header.size() - MemoHeaderSize))
            return damaged(QStringLiteral("列「%1」の長さが壊れています").arg(column));
        return header.sliced(MemoHeaderSize);
    }
    if (kind != MemoSinglePage && kind != 0)
        return damaged(QStringLiteral("列「%1」の長さが壊れています").arg(column));

    // A length beyond the whole file is a damaged header, not a memo to make room for.
    if (static_cast<std::uint64_t>(length) >
        static_cast<std::uint64_t>(pageCount) * static_cast<std::uint64_t>(pageSize))
        return damaged(QStringLiteral("列「%1」の長さが壊れています").arg(column));
    QByteArray value;
    value.reserve(length);
    std::uint32_t pointer = get32(head + 4);
    // Each hop reads a new row, so a chain longer than the file's pages is a loop.
    for (std::uint32_t hop = 0; static_cast<std::uint32_t>(value.size()) < length; ++hop) {
        if (pointer == 0 || hop > pageCount)
            return damaged(
                QStringLiteral("列「%1」の長いテキストのつながりが途切れています（%2 / %3 "
                               "バイト）")
                    .arg(column)
                    .arg(value.size())
                    .arg(length));
        auto place = rowAt(pointer >> 8, static_cast<int>(pointer & 0xff));
        if (!place)
            return place.error();
        const unsigned char* bytes = mdb->pg_buf;
        if (bytes[0] != DataPageType || std::memcmp(bytes + 4, LongValueSignature, 4) != 0 ||
            (place->flags & (SlotDeletedOrRelocated | SlotMovedPointer)))
            return damaged(QStringLiteral("列「%1」の長いテキストのページ %2 が壊れています")
                               .arg(column)
                               .arg(place->page));
        const unsigned char* row = bytes + place->start;
        int size = place->size;
        if (kind == 0) {
            if (size < PointerSize)
                return damaged(QStringLiteral("列「%1」の長いテキストのページ %2 が壊れています")
                                   .arg(column)
                                   .arg(place->page));
            pointer = get32(row);
            row += PointerSize;
            size -= PointerSize;
        } else {
            if (static_cast<std::uint32_t>(size) < length)
                return damaged(QStringLiteral("列「%1」の長いテキストが短すぎます").arg(column));
            pointer = 0;
        }
        const auto take = std::min<std::uint32_t>(
            static_cast<std::uint32_t>(size), length - static_cast<std::uint32_t>(value.size()));
        value.append(reinterpret_cast<const char*>(row), static_cast<qsizetype>(take));
    }
    return value;
}

Result<LegacyValue> MdbTableReader::State::valueOf(const RawField& field, std::size_t column) {
    if (field.isNull)
        return LegacyValue(nullptr);
    const auto* bytes = reinterpret_cast<const unsigned char*>(field.bytes.constData());
    const int column_type =
        static_cast<MdbColumn*>(g_ptr_array_index(table->columns, columnIndex[column]))->col_type;
    switch (column_type) {
    case MDB_BYTE:
        if (field.bytes.size() == 1)
            return LegacyValue(std::int64_t{bytes[0]});
        break;
    case MDB_INT:
        if (field.bytes.size() == 2)
            return LegacyValue(std::int64_t{static_cast<std::int16_t>(get16(bytes))});
        break;
    case MDB_LONGINT:
        if (field.bytes.size() == 4)
            return LegacyValue(std::int64_t{static_cast<std::int32_t>(get32(bytes))});
        break;
    case MDB_TEXT:
        if (auto text = decodeJetText(field.bytes))
            return LegacyValue(std::move(*text));
        break;
    case MDB_MEMO: {
        if (field.bytes.size() < MemoHeaderSize)
            break;
        auto stored = longValue(field.bytes, names[column]);
        if (!stored)
            return stored.error();
        if (auto text = decodeJetText(stored.value()))
            return LegacyValue(std::move(*text));
        break;
    }
    default:
        break;
    }
    return damaged(QStringLiteral("列「%1」の値が壊れています").arg(names[column]));
}

Status MdbTableReader::State::readRow(const RowPlace& place, LegacyRow& row) {
    auto where = followMoves(place);
    if (!where)
        return where.error();
    auto raw = crack(where.value());
    if (!raw)
        return raw.error();
    row.clear();
    for (std::size_t i = 0; i < raw->size(); ++i) {
        auto value = valueOf((*raw)[i], i);
        if (!value)
            return value.error();
        row.push_back(std::move(value).value());
    }
    return success();
}

MdbTableReader::MdbTableReader(std::unique_ptr<State> state)
    : state_(std::move(state)) {}
MdbTableReader::MdbTableReader(MdbTableReader&&) noexcept = default;
MdbTableReader& MdbTableReader::operator=(MdbTableReader&&) noexcept = default;
MdbTableReader::~MdbTableReader() = default;

const MdbTableReader::Facts& MdbTableReader::facts() const {
    return state_->facts;
}

Result<MdbTableReader> MdbTableReader::open(const QString& path, const QString& table,
                                            const QStringList& columns) {
    if (const QString missing = mdbLibraryError(); !missing.isEmpty())
        return failure(LegacyReadFailure::CannotOpen, missing);
    auto state = std::make_unique<State>();
    const QByteArray nativePath = QFile::encodeName(path);
    state->mdb = mdb_open(nativePath.constData(), MDB_NOFLAGS);
    if (!state->mdb)
        return failure(LegacyReadFailure::CannotOpen, QStringLiteral("%1 を開けません").arg(path));
    state->pageSize = static_cast<int>(state->mdb->fmt->pg_size);
    state->pageCount = static_cast<std::uint32_t>(QFileInfo(path).size() / state->pageSize);

    if (!mdb_read_catalog(state->mdb, MDB_TABLE))
        return damaged(QStringLiteral("テーブルの一覧を読めません"));
    QByteArray tableName = table.toUtf8();
    state->table = mdb_read_table_by_name(state->mdb, tableName.data(), MDB_TABLE);
    if (!state->table)
        return failure(LegacyReadFailure::NoTable,
                       QStringLiteral("テーブル %1 がありません").arg(table));
    if (!mdb_read_columns(state->table))
        return damaged(QStringLiteral("テーブル %1 の列の定義を読めません").arg(table));

    for (const QString& name : columns) {
        int found = -1;
        for (guint i = 0; i < state->table->columns->len; ++i) {
            const auto* column =
                static_cast<MdbColumn*>(g_ptr_array_index(state->table->columns, i));
            if (QString::fromUtf8(column->name) == name)
                found = static_cast<int>(i);
        }
        if (found < 0)
            return failure(LegacyReadFailure::NoColumn,
                           QStringLiteral("テーブル %1 に列「%2」がありません").arg(table, name));
        const auto* column =
            static_cast<MdbColumn*>(g_ptr_array_index(state->table->columns, found));
        const auto kind = valueKindOf(column->col_type);
        if (!kind)
            return failure(LegacyReadFailure::NoColumn,
                           QStringLiteral("テーブル %1 の列「%2」は数値でもテキストでもありません")
                               .arg(table, name));
        state->columnIndex.push_back(found);
        state->kinds.push_back(*kind);
        state->names.push_back(name);
    }
    state->fields.resize(std::max<std::size_t>(state->table->columns->len, MDB_MAX_COLS));

    state->facts.rowCount = state->table->num_rows;
    const auto definitionPage = static_cast<std::uint32_t>(state->table->entry->table_pg);
    auto definition = state->page(definitionPage);
    if (!definition)
        return definition.error();
    if (definition.value()[0] != TableDefinitionPageType)
        return damaged(QStringLiteral("テーブル %1 の定義のページが壊れています").arg(table));
    state->facts.lastAutonumber =
        static_cast<std::int32_t>(get32(definition.value() + LastAutonumberOffset));
    return MdbTableReader(std::move(state));
}

Status MdbTableReader::readRows(const std::function<bool(const LegacyRow&)>& onRow) {
    State& s = *state_;
    const auto owner = static_cast<std::uint32_t>(s.table->entry->table_pg);
    std::int64_t read = 0;
    LegacyRow row;
    // The table's usage map lists its data pages; pages it lists that now belong to something
    // else (freed and reused) are passed over, as Access does. Either kind of map has a type
    // byte and at least four bytes after it; libmdb reads them without looking, and leaves no map
    // at all when the table definition's pointer to it is broken.
    if (!s.table->usage_map || s.table->map_sz < 5)
        return damaged(QStringLiteral("テーブルのページの一覧が壊れています"));
    const auto nextPage = [&](std::int64_t after) -> std::int64_t {
        const gint32 next =
            mdb_map_find_next(s.mdb, s.table->usage_map, static_cast<unsigned int>(s.table->map_sz),
                              static_cast<guint32>(after));
        // libmdb answers the next page after `after`, and 0 past the last one.
        return next > after ? next : -1;
    };
    for (std::int64_t number = nextPage(0); number >= 0; number = nextPage(number)) {
        auto loaded = s.page(static_cast<std::uint32_t>(number));
        if (!loaded)
            return loaded.error();
        if (loaded.value()[0] != DataPageType || get32(loaded.value() + 4) != owner)
            continue;
        auto places = s.slotsOf(static_cast<std::uint32_t>(number));
        if (!places)
            return places.error();
        for (const RowPlace& place : places.value()) {
            if (place.flags & SlotDeletedOrRelocated)
                continue;
            if (auto done = s.readRow(place, row); !done)
                return done;
            ++read;
            if (!onRow(row))
                return failure(LegacyReadFailure::Cancelled, QStringLiteral("中止しました"));
        }
    }
    if (read != s.facts.rowCount)
        return failure(LegacyReadFailure::CountMismatch,
                       QStringLiteral("読めた行は %1 件ですが、テーブルの行数は %2 件です")
                           .arg(read)
                           .arg(s.facts.rowCount));
    return success();
}

} // namespace platform
