/*
 * Builds a large Jet 4 file by appending copies of a small sample's table rows and then patching
 * the table's bookkeeping. growLegacyFile holds the sample in memory, collects its rows with
 * sampleRows, and writes the sample, the PageWriter's new data pages and the usage map pages to
 * the target in that order. Page numbers follow from that order, so nothing else may be written in
 * between. The row count, last autonumber and usage map row are changed in memory and reach the
 * target in a last write over the sample's pages. Each failure goes through refuse, which gives no
 * result.
 */
#include "LargeLegacyFile.h"

#include <QFile>
#include <QString>
#include <cstdio>
#include <cstring>

namespace legacybench {

namespace {

// Jet 4 layout, as the legacy reader knows it: 4 KiB pages; a data page is type 0x01 with its
// table's definition page at offset 4, its row count at 12 and one 16-bit slot per row after it;
// rows fill the page from its end.
constexpr int PageSize = 4096;
constexpr char DataPage = 0x01;
constexpr char TableDefinitionPage = 0x02;
constexpr char UsageMapPage = 0x05;
constexpr int OwnerOffset = 4;
constexpr int RowCountOffset = 12;
constexpr int FirstSlotOffset = 14;
constexpr int FreeSpaceOffset = 2;
// A slot's low 13 bits are the row's offset in the page and the upper three are flags, so both can
// be split and joined with masks.
constexpr std::uint16_t SlotOffsetMask = 0x1fff;
constexpr std::uint16_t SlotDeleted = 0x8000;
// A row pointer names its row in one byte.
constexpr int MaxRowsPerPage = 255;
// The table definition: row count, last autonumber, column count, index count, usage map row.
constexpr int TableRowCountOffset = 16;
constexpr int TableAutonumberOffset = 20;
constexpr int TableColumnCountOffset = 45;
constexpr int TableUsageMapOffset = 55;
// A usage map of the second form lists pages that each map (page size - 4) * 8 pages.
constexpr int PagesPerMapPage = (PageSize - 4) * 8;
constexpr std::uint32_t MultiPageMemo = 0; // a memo's length word with neither kind bit set
constexpr std::uint32_t MemoKindMask = 0xc0000000;
constexpr int MemoHeaderSize = 12;

// Little-endian. The casts to unsigned char stop sign extension: a byte 0x80 would otherwise
// become 0xff80 and spoil the high half.
std::uint16_t get16(const char* bytes) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[0]) |
                                      (static_cast<unsigned char>(bytes[1]) << 8));
}

std::uint32_t get32(const char* bytes) {
    return static_cast<std::uint32_t>(get16(bytes)) |
           (static_cast<std::uint32_t>(get16(bytes + 2)) << 16);
}

void put16(char* bytes, std::uint32_t value) {
    bytes[0] = static_cast<char>(value & 0xff);
    bytes[1] = static_cast<char>((value >> 8) & 0xff);
}

void put32(char* bytes, std::uint32_t value) {
    put16(bytes, value & 0xffff);
    put16(bytes + 2, value >> 16);
}

std::optional<LargeLegacyFile> refuse(const char* why) {
    std::fprintf(stderr, "legacy_bench: cannot grow the sample: %s\n", why);
    return std::nullopt;
}

// One row slot of the sample's table, as it will be copied.
struct SampleRow {
    QByteArray bytes;
    // The slot's upper three bits, kept so that a copy of a deleted row is marked deleted too.
    std::uint16_t flags = 0;
    std::int64_t key = 0;
    bool hasMultiPageMemo = false;
};

// Whether a row holds a memo whose text is a chain of long-value pages. A Jet 4 row ends with
// its null mask, the count of variable columns and their offsets, last first.
bool hasMultiPageMemo(const QByteArray& row, int columns) {
    // One bit per column, rounded up to bytes: four columns need one byte.
    const int maskSize = (columns + 7) / 8;
    const int size = static_cast<int>(row.size());
    if (size < maskSize + 4)
        return false;
    const char* bytes = row.constData();
    const int variable = get16(bytes + size - maskSize - 2);
    for (int column = 0; column < variable; ++column) {
        // Offsets run backwards from the count, and the next column's start is this column's end.
        // In a 100-byte row with a one-byte mask the count is at 97, the first start at 95 and its
        // end at 93.
        const int start = get16(bytes + size - maskSize - 4 - 2 * column);
        const int end = get16(bytes + size - maskSize - 6 - 2 * column);
        // A memo too short for its header, or with a length word of zero, has no chain to follow.
        if (end - start >= MemoHeaderSize && start >= 0 && end <= size &&
            (get32(bytes + start) & MemoKindMask) == MultiPageMemo && get32(bytes + start) != 0)
            return true;
    }
    return false;
}

// The T_Kwib definition page: the table whose four columns include 質問.
int findTable(const QByteArray& file) {
    const QString question = QStringLiteral("質問");
    const QByteArray name(reinterpret_cast<const char*>(question.utf16()), question.size() * 2);
    // Page 0 is skipped, which also keeps 0 from ever being an answer; -1 means that no page
    // matched.
    for (int page = 1; page < file.size() / PageSize; ++page) {
        const QByteArray bytes = file.mid(qsizetype{page} * PageSize, PageSize);
        if (bytes[0] == TableDefinitionPage &&
            get16(bytes.constData() + TableColumnCountOffset) == 4 && bytes.contains(name))
            return page;
    }
    return -1;
}

std::vector<SampleRow> sampleRows(const QByteArray& file, int table, int columns) {
    std::vector<SampleRow> rows;
    for (int page = 1; page < file.size() / PageSize; ++page) {
        const char* bytes = file.constData() + qsizetype{page} * PageSize;
        if (bytes[0] != DataPage || get32(bytes + OwnerOffset) != static_cast<std::uint32_t>(table))
            continue;
        // Rows lie from the page's end downwards, so a row ends where the one in the slot before
        // it starts. With starts 4000 and 3900, slot 0 has 96 bytes and slot 1 has 100. Deleted
        // rows must be walked as well, since they still take up space.
        int end = PageSize;
        const int slots = get16(bytes + RowCountOffset);
        for (int slot = 0; slot < slots; ++slot) {
            const std::uint16_t raw = get16(bytes + FirstSlotOffset + 2 * slot);
            const int start = raw & SlotOffsetMask;
            SampleRow row;
            row.flags = static_cast<std::uint16_t>(raw & ~SlotOffsetMask);
            row.bytes = QByteArray(bytes + start, end - start);
            // The key is the 32-bit value at byte 2 of the row, the same place where
            // growLegacyFile writes a copy's new key.
            row.key = static_cast<std::int32_t>(get32(row.bytes.constData() + 2));
            row.hasMultiPageMemo = hasMultiPageMemo(row.bytes, columns);
            rows.push_back(row);
            end = start;
        }
    }
    return rows;
}

// Data pages being filled with copied rows.
class PageWriter {
public:
    PageWriter(QFile& out, std::uint32_t table)
        : out_(out)
        , table_(table) {}

    // Starts a new page when the row and its slot no longer fit or the slot numbers are used up.
    // The caller must call flush() after the last row, or the page being filled is lost.
    bool add(const QByteArray& row, std::uint16_t flags) {
        if (slots_ == MaxRowsPerPage ||
            FirstSlotOffset + 2 * (slots_ + 1) + used_ + row.size() > PageSize)
            if (!flush())
                return false;
        used_ += static_cast<int>(row.size());
        std::memcpy(page_.data() + PageSize - used_, row.constData(),
                    static_cast<std::size_t>(row.size()));
        // An offset is at most 4096 and so stays within the low 13 bits, clear of the flags.
        put16(page_.data() + FirstSlotOffset + 2 * slots_,
              static_cast<std::uint32_t>(PageSize - used_) | flags);
        ++slots_;
        return true;
    }

    bool flush() {
        // An empty page is not written, so a flush with nothing added leaves the file and the page
        // count as they are.
        if (slots_ == 0)
            return true;
        page_[0] = DataPage;
        page_[1] = 0x01;
        // Two rows of 100 bytes leave 4096 - 14 - 4 - 200 = 3778 + 100 = 3878 bytes free.
        put16(page_.data() + FreeSpaceOffset,
              static_cast<std::uint32_t>(PageSize - FirstSlotOffset - 2 * slots_ - used_));
        put32(page_.data() + OwnerOffset, table_);
        put16(page_.data() + RowCountOffset, static_cast<std::uint32_t>(slots_));
        const bool written = out_.write(page_) == PageSize;
        // Cleared so that no bytes of the old rows remain in the gap of the next page.
        page_.fill('\0');
        slots_ = 0;
        used_ = 0;
        ++written_;
        return written;
    }

    std::int64_t pagesWritten() const { return written_; }

private:
    QFile& out_;
    std::uint32_t table_;
    QByteArray page_{PageSize, '\0'};
    int slots_ = 0;
    int used_ = 0;
    std::int64_t written_ = 0;
};

} // namespace

std::optional<LargeLegacyFile> growLegacyFile(const QString& sample, const QString& target,
                                              std::int64_t entries, int longEvery) {
    QFile in(sample);
    if (!in.open(QIODevice::ReadOnly))
        return refuse("the sample cannot be read");
    QByteArray file = in.readAll();
    // Later steps read whole pages without checking their length. An empty file passes here and is
    // refused by findTable's -1.
    if (file.size() % PageSize != 0)
        return refuse("the sample is not whole pages");
    const int table = findTable(file);
    if (table < 0)
        return refuse("the sample has no T_Kwib");
    char* definition = file.data() + qsizetype{table} * PageSize;
    const int columns = get16(definition + TableColumnCountOffset);
    const std::vector<SampleRow> rows = sampleRows(file, table, columns);

    LargeLegacyFile grown;
    grown.path = target;
    // Fresh keys start above both the last autonumber and the highest live key: with 120 and 118
    // the first copy gets 121.
    std::int64_t nextKey = get32(definition + TableAutonumberOffset);
    for (const SampleRow& row : rows) {
        if (!(row.flags & SlotDeleted)) {
            grown.copies.emplace_back(row.key, row.key);
            nextKey = std::max(nextKey, row.key);
        }
    }
    if (grown.copies.empty())
        return refuse("T_Kwib is empty");

    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return refuse("the grown file cannot be written");
    // The sample's pages first, rewritten below once the totals are known.
    if (out.write(file) != file.size())
        return refuse("the grown file cannot be written");
    PageWriter pages(out, static_cast<std::uint32_t>(table));
    // When the sample already holds enough rows no round runs, and the result may have more
    // entries than asked for.
    for (std::int64_t round = 0; static_cast<std::int64_t>(grown.copies.size()) < entries;
         ++round) {
        for (const SampleRow& row : rows) {
            const bool live = !(row.flags & SlotDeleted);
            // Round 0 always takes the long rows, then every longEvery-th round does: with 50,
            // rounds 0, 50 and 100. longEvery must not be zero. Once the target count is reached,
            // the rest of the round adds only deleted rows.
            if (live && (static_cast<std::int64_t>(grown.copies.size()) == entries ||
                         (row.hasMultiPageMemo && round % longEvery != 0)))
                continue;
            QByteArray copy = row.bytes;
            if (live) {
                ++nextKey;
                put32(copy.data() + 2, static_cast<std::uint32_t>(nextKey));
                grown.copies.emplace_back(nextKey, row.key);
            }
            if (!pages.add(copy, row.flags))
                return refuse("the grown file cannot be written");
        }
    }
    // Writes the last, partly filled page; it has to happen before pagesWritten() is used to place
    // the map pages.
    if (!pages.flush())
        return refuse("the grown file cannot be written");

    // Usage map pages for every page of the file, themselves included.
    const std::int64_t samplePages = file.size() / PageSize;
    const std::int64_t dataEnd = samplePages + pages.pagesWritten();
    // One map page covers 32736 pages. With dataEnd at 40000 this gives 72736 / 32736 = 2 map
    // pages, and 40002 pages in total.
    const std::int64_t mapPages = (dataEnd + PagesPerMapPage) / PagesPerMapPage;
    const std::int64_t totalPages = dataEnd + mapPages;
    // The low byte is the row's slot and the rest its page: 0x0501 is slot 1 on page 5.
    const std::uint32_t usageRow = get32(definition + TableUsageMapOffset);
    char* usagePage = file.data() + qsizetype{usageRow >> 8} * PageSize;
    const int usageSlot = static_cast<int>(usageRow & 0xff);
    const int usageStart = get16(usagePage + FirstSlotOffset + 2 * usageSlot) & SlotOffsetMask;
    const int usageEnd =
        usageSlot == 0 ? PageSize
                       : get16(usagePage + FirstSlotOffset + 2 * (usageSlot - 1)) & SlotOffsetMask;
    // The row keeps its size, with one byte for the form and four for each map page number: 69
    // bytes have room for 17 map pages.
    if ((usageEnd - usageStart - 1) / 4 < mapPages)
        return refuse("the usage map row is too short for a file that large");
    // Marks only this table's data pages, the sample's and the appended ones; pages of other kinds
    // or owners stay unmarked.
    std::vector<bool> used(static_cast<std::size_t>(totalPages), false);
    for (int page = 1; page < samplePages; ++page)
        if (file[qsizetype{page} * PageSize] == DataPage &&
            get32(file.constData() + qsizetype{page} * PageSize + OwnerOffset) ==
                static_cast<std::uint32_t>(table))
            used[static_cast<std::size_t>(page)] = true;
    for (std::int64_t page = samplePages; page < dataEnd; ++page)
        used[static_cast<std::size_t>(page)] = true;
    // Zeroed first so that nothing of the old map is left behind the new page numbers.
    std::memset(usagePage + usageStart, 0, static_cast<std::size_t>(usageEnd - usageStart));
    usagePage[usageStart] = 0x01;
    for (std::int64_t map = 0; map < mapPages; ++map) {
        put32(usagePage + usageStart + 1 + 4 * map, static_cast<std::uint32_t>(dataEnd + map));
        QByteArray bitmap(PageSize, '\0');
        bitmap[0] = UsageMapPage;
        bitmap[1] = 0x01;
        char* bits = bitmap.data() + 4;
        for (int bit = 0; bit < PagesPerMapPage; ++bit) {
            const std::int64_t page = map * PagesPerMapPage + bit;
            // The last map page reaches beyond the end of the file, so the bound keeps the lookup
            // inside used. Bits count from the lowest: page 32746 is bit 10 of map 1, which is
            // byte 1, value 4.
            if (page < totalPages && used[static_cast<std::size_t>(page)])
                bits[bit / 8] = static_cast<char>(bits[bit / 8] | (1 << (bit % 8)));
        }
        if (out.write(bitmap) != PageSize)
            return refuse("the grown file cannot be written");
    }

    put32(definition + TableRowCountOffset, static_cast<std::uint32_t>(grown.copies.size()));
    put32(definition + TableAutonumberOffset, static_cast<std::uint32_t>(nextKey));
    // The block has the same length as the first write, so the appended pages stay untouched. The
    // flush brings out a late write error before success is reported.
    if (!out.seek(0) || out.write(file) != file.size() || !out.flush())
        return refuse("the grown file cannot be written");
    grown.entries = static_cast<std::int64_t>(grown.copies.size());
    grown.bytes = totalPages * PageSize;
    return grown;
}

} // namespace legacybench
