/*
 * Imports entries from a CSV file or a workbook, all in one transaction of EntryImport. readCsv
 * and readWorkbook turn their input into SourceRecords and pass each one to the same `take`
 * callback. The first record is read as the Header and creates the EntryWriter; later ones are
 * checked there and inserted in batches. The parsers' callbacks can only answer true or false, so
 * the reason for stopping is kept in `stopped` and preferred over the parser's own error. Once the
 * transaction has begun, each failure leaves importEntries through its `undo`, which rolls back.
 */
#include "knowledge/exchange/EntryFileImport.h"

#include "knowledge/legacy/EntryImport.h"
#include "knowledge/store/StoreDialect.h"
#include "platform/spreadsheet/CsvFormat.h"
#include "platform/spreadsheet/XlsxReader.h"
#include "platform/text/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <limits>
#include <optional>
#include <vector>

using platform::Error;
using platform::Result;
using platform::Status;

namespace knowledge {

namespace {

Error failure(ExchangeFailure kind, const QString& message) {
    return Error{static_cast<int>(kind), message};
}

// The largest 連番 both engines hold (the server's key is a 32-bit integer).
constexpr std::int64_t HighestKey = std::numeric_limits<std::int32_t>::max();

// One record of the file: its cells left to right, nothing for a blank cell or a NULL field.
struct SourceRecord {
    std::int64_t number = 0; // 1 for the header
    QString position;        // how messages name it: "記録 3（5 行目から）"
    std::vector<std::optional<QString>> cells;
};

using TakeRecord = std::function<Status(const SourceRecord&)>;

// Spells a zero-based column as a sheet does. There is no digit for zero, hence the n - 1: column
// 27 starts with n = 28, gives B from 27 % 26 = 1, then n = 1 gives A, so the result is AB. Column
// 25 is Z and 26 is AA.
QString columnLetters(int column) {
    QString letters;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

QString expectedHeader() {
    return QStringLiteral("1 行目には列の名前「%1」を書いてください（質問と回答は必須、"
                          "№（または 連番）と資料は省けます。順序は自由です）")
        .arg(ExchangeColumns.join(QLatin1Char(',')));
}

// Where each column of the entries is in the file's records.
struct Header {
    // Indexes into the cells of a record; -1 means the file has no such column.
    int key = -1, question = -1, answer = -1, materials = -1;
    std::vector<bool> named; // per column of the file: whether the header names it

    // Goes through the whole header before judging it, so one message can list all unknown or all
    // repeated names. Only one kind of problem is reported, unknown names before repeated ones
    // before missing ones.
    static Result<Header> read(const SourceRecord& record, bool keepKeys) {
        Header header;
        QStringList unknown, repeated;
        for (std::size_t i = 0; i < record.cells.size(); ++i) {
            const QString name = record.cells[i].value_or(QString()).trimmed();
            // A blank name is accepted here; EntryWriter::take refuses a record only if it has a
            // value in such a column.
            header.named.push_back(!name.isEmpty());
            int* slot = nullptr;
            if (name == ExchangeColumns[0] || name == QStringLiteral("連番"))
                slot = &header.key;
            else if (name == ExchangeColumns[1])
                slot = &header.question;
            else if (name == ExchangeColumns[2])
                slot = &header.answer;
            else if (name == ExchangeColumns[3])
                slot = &header.materials;
            else if (!name.isEmpty())
                unknown << QStringLiteral("「%1」").arg(name);
            // The first position is kept and the second is reported. № and 連番 share a slot, so a
            // header with both of them also counts as a repetition.
            if (slot != nullptr && *slot >= 0)
                repeated << QStringLiteral("「%1」").arg(name);
            else if (slot != nullptr)
                *slot = static_cast<int>(i);
        }
        QString problem;
        if (!unknown.isEmpty())
            problem = QStringLiteral("知らない列 %1 があります").arg(unknown.join(QString()));
        else if (!repeated.isEmpty())
            problem = QStringLiteral("列 %1 が二度あります").arg(repeated.join(QString()));
        else if (header.question < 0 || header.answer < 0)
            problem = QStringLiteral("質問と回答の列がありません");
        if (!problem.isEmpty())
            return failure(
                ExchangeFailure::BadHeader,
                QStringLiteral("%1: %2。%3").arg(record.position, problem, expectedHeader()));
        // № may normally be left out, but with keepKeys each entry must bring its own key.
        if (keepKeys && header.key < 0)
            return failure(ExchangeFailure::BadHeader,
                           QStringLiteral("%1: --keep-keys で連番を引き継ぐには № の列が要ります")
                               .arg(record.position));
        return header;
    }
};

// Takes the records after the header as entries and writes them a batch at a time.
class EntryWriter {
public:
    EntryWriter(EntryImport& import, const Header& header, bool keepKeys, bool blankTextIsEmpty,
                bool exactFieldCount)
        : import_(import)
        , header_(header)
        , keepKeys_(keepKeys)
        , blankTextIsEmpty_(blankTextIsEmpty)
        , exactFieldCount_(exactFieldCount) {
        // Room for one full batch, which flush() empties and take() fills again.
        batch_.reserve(import_.batchRows());
    }

    // Checks one record and adds it to the batch, which is written when full. The entries of the
    // last, partly filled batch stay in memory until the caller calls flush().
    Status take(const SourceRecord& record) {
        // A record without any value is skipped before the other checks and is not counted. In a
        // CSV file that means empty unquoted fields, as in ,,, while a quoted empty field is a
        // value and makes the record an entry.
        bool blank = true;
        for (const auto& cell : record.cells)
            blank = blank && !cell;
        if (blank)
            return platform::success();
        const auto bad = [&](const QString& why) {
            return failure(ExchangeFailure::BadRecord,
                           QStringLiteral("%1: %2").arg(record.position, why));
        };
        // In CSV a wrong number of fields points to a missing quote or comma, so it is an error. A
        // workbook row ends at its last cell, so rows of different lengths are normal there.
        if (exactFieldCount_ && record.cells.size() != header_.named.size())
            return bad(QStringLiteral("値が %1 個あります。見出しの列は %2 個です")
                           .arg(record.cells.size())
                           .arg(header_.named.size()));
        for (std::size_t i = 0; i < record.cells.size(); ++i) {
            // Refuses a value that would otherwise be dropped silently, either under a blank name
            // or to the right of the header's last cell.
            if (record.cells[i] && (i >= header_.named.size() || !header_.named[i]))
                return bad(QStringLiteral("見出しのない %1 列目に値があります").arg(i + 1));
        }
        // Gives nothing both for a column the file lacks (-1) and for a row that ends before it.
        const auto cell = [&](int column) -> std::optional<QString> {
            if (column < 0 || static_cast<std::size_t>(column) >= record.cells.size())
                return std::nullopt;
            return record.cells[static_cast<std::size_t>(column)];
        };
        ImportedEntry entry;
        entry.質問 = cell(header_.question);
        entry.回答 = cell(header_.answer);
        entry.資料 = cell(header_.materials);
        // A blank cell of a workbook is the empty text for the question and the answer, as the
        // knowledge window stores them.
        if (blankTextIsEmpty_) {
            entry.質問 = entry.質問.value_or(QString());
            entry.回答 = entry.回答.value_or(QString());
        }
        // Without keepKeys a № column is allowed but its values are neither checked nor used.
        if (keepKeys_) {
            const auto key = cell(header_.key);
            if (!key)
                return bad(QStringLiteral("№ がありません"));
            bool ok = false;
            const qlonglong value = key->trimmed().toLongLong(&ok);
            // The whole trimmed text must be an integer: 2147483647 is accepted, while 0,
            // 2147483648 and 12.5 are refused.
            if (!ok || value < 1 || value > HighestKey)
                return bad(QStringLiteral("№「%1」は 1 から %2 までの整数ではありません")
                               .arg(*key)
                               .arg(HighestKey));
            // Keys that only grow cannot repeat; one that does not is looked up among those
            // taken so far, so memory does not grow with the file.
            if (value <= highestKey_) {
                // The earlier record with this key may still be waiting in the batch, where a
                // lookup in the store would miss it, so the batch is written first. With the keys
                // 5, 9, 7 the 7 causes a flush and a lookup and is accepted; a second 7 is then
                // found and refused.
                if (auto flushed = flush(); !flushed)
                    return flushed;
                auto held = import_.holdsKey(value);
                if (!held)
                    return storeFailure(held.error());
                if (held.value())
                    return bad(QStringLiteral("№ %1 は前の記録にもあります").arg(value));
            }
            // The maximum is needed because a smaller key may just have been accepted: after 5, 9,
            // 7 it must stay 9, both for the test above and for keepNewKeysAbove.
            highestKey_ = std::max(highestKey_, static_cast<std::int64_t>(value));
            entry.連番 = value;
        }
        batch_.push_back(std::move(entry));
        if (batch_.size() == import_.batchRows())
            return flush();
        return platform::success();
    }

    // Writes the batch and empties it. An empty batch is a success, so it can be called at any
    // time, even twice in a row.
    Status flush() {
        if (batch_.empty())
            return platform::success();
        if (auto inserted = import_.insert(batch_, keepKeys_); !inserted)
            return storeFailure(inserted.error());
        // Added only after the insert succeeded, so count() leaves out entries still in the batch
        // and is final only after the last flush().
        count_ += static_cast<std::int64_t>(batch_.size());
        batch_.clear();
        return platform::success();
    }

    std::int64_t count() const { return count_; }
    std::int64_t highestKey() const { return highestKey_; }

    // Static because importEntries also needs it before a writer exists.
    static Error storeFailure(const Error& error) {
        return failure(ExchangeFailure::StoreFailed,
                       QStringLiteral("ナレッジベースに書き込めません: %1").arg(error.message));
    }

private:
    // Held by reference, so the EntryImport must outlive the writer.
    EntryImport& import_;
    // A copy, since the header it is made from is a local of the callback that creates the writer.
    const Header header_;
    const bool keepKeys_, blankTextIsEmpty_, exactFieldCount_;
    std::vector<ImportedEntry> batch_;
    std::int64_t count_ = 0;
    std::int64_t highestKey_ = 0;
};

// --- CSV ---------------------------------------------------------------------------------

constexpr qint64 ChunkBytes = 1 << 20;

// Reads from the current position until a chunk breaks UTF-8 or the file ends, and leaves the
// position there, so the caller has to rewind. Whatever is not valid UTF-8 is taken for Shift_JIS;
// bytes that are not that either are noticed only when a field is decoded.
Result<CsvEncoding> recogniseEncoding(QFile& file) {
    platform::Utf8Check check;
    QByteArray chunk;
    while (!(chunk = file.read(ChunkBytes)).isEmpty()) {
        check.add(chunk);
        if (!check.valid())
            break;
    }
    // read() returns an empty array both at the end and on an error, so the loop cannot tell them
    // apart; without this test a partly read file would be judged by its beginning.
    if (file.error() != QFileDevice::NoError)
        return failure(ExchangeFailure::CannotRead,
                       QStringLiteral("読めません: %1").arg(file.errorString()));
    return check.valid() ? CsvEncoding::Utf8 : CsvEncoding::ShiftJis;
}

Status readCsv(QFile& file, std::optional<CsvEncoding> given, const TakeRecord& take) {
    // peek() leaves the position at 0, so these bytes are still there for the check and the
    // parser.
    const QByteArray start = file.peek(4);
    if (start.startsWith("PK\x03\x04"))
        return failure(ExchangeFailure::CannotRead,
                       QStringLiteral("CSV ではなく ZIP のファイル（Excel のブックなど）です"));
    const bool byteOrderMark = start.startsWith(platform::Utf8ByteOrderMark);
    CsvEncoding encoding = CsvEncoding::Utf8;
    // An encoding given by the caller wins over the byte-order mark, and the mark wins over the
    // check of the contents.
    if (given) {
        encoding = *given;
    } else if (!byteOrderMark) {
        // A file that is UTF-8 throughout is taken for UTF-8: text in Shift_JIS practically
        // never is. Reading it once more costs less than the import.
        auto recognised = recogniseEncoding(file);
        if (!recognised)
            return recognised.error();
        encoding = recognised.value();
        file.seek(0);
    }
    // The mark would otherwise be part of the first field, and a quoted first name would no longer
    // begin with its quote.
    if (byteOrderMark && encoding == CsvEncoding::Utf8)
        file.read(platform::Utf8ByteOrderMark.size());

    // Reused for each record, so `take` must not keep a reference to it after returning.
    SourceRecord source;
    std::optional<Error> stopped;
    const auto onRecord = [&](const platform::CsvRecord& record) {
        source.number = record.number;
        source.position =
            QStringLiteral("記録 %1（%2 行目から）").arg(record.number).arg(record.line);
        source.cells.resize(record.fields.size());
        for (std::size_t i = 0; i < record.fields.size(); ++i) {
            const platform::CsvField& field = record.fields[i];
            // Only an unquoted empty field is NULL. A quoted one continues below and becomes an
            // empty text, which keeps the difference that the export writes.
            if (!field.quoted && field.bytes.empty()) {
                source.cells[i].reset();
                continue;
            }
            // Takes off the apostrophe that marks a text guarded from being read as a formula.
            // This is done on the bytes, before decoding, in either encoding.
            const QByteArrayView bytes = platform::unguardedFromFormula(
                QByteArrayView(field.bytes.data(), static_cast<qsizetype>(field.bytes.size())));
            if (encoding == CsvEncoding::Utf8) {
                // Needed even for a file taken as UTF-8, because one with a byte-order mark or a
                // given encoding was never checked as a whole. QString::fromUtf8 would put
                // replacement characters for bad bytes without reporting them.
                platform::Utf8Check check;
                check.add(bytes);
                if (!check.valid()) {
                    stopped = failure(ExchangeFailure::BadRecord,
                                      QStringLiteral("%1: %2 列目が UTF-8 として読めません")
                                          .arg(source.position)
                                          .arg(i + 1));
                    return false;
                }
                source.cells[i] = QString::fromUtf8(bytes);
            } else {
                auto decoded = platform::decodeShiftJis(bytes.toByteArray());
                if (!decoded) {
                    stopped = failure(ExchangeFailure::BadRecord,
                                      QStringLiteral("%1: %2 列目が Shift_JIS として読めません")
                                          .arg(source.position)
                                          .arg(i + 1));
                    return false;
                }
                source.cells[i] = std::move(decoded.value());
            }
        }
        if (auto taken = take(source); !taken) {
            stopped = taken.error();
            return false;
        }
        return true;
    };

    platform::CsvParser parser;
    QByteArray chunk;
    // Chunks are cut at fixed sizes, so a record or even one character can be split between two of
    // them; one parser must therefore see all chunks in order.
    while (!(chunk = file.read(ChunkBytes)).isEmpty()) {
        if (auto fed = parser.feed(chunk, onRecord); !fed)
            return stopped ? *stopped : failure(ExchangeFailure::BadRecord, fed.error().message);
    }
    // Must come before finish(): after a read error the data stops at an arbitrary point, and the
    // piece left over must not be taken as the last record.
    if (file.error() != QFileDevice::NoError)
        return failure(ExchangeFailure::CannotRead,
                       QStringLiteral("読めません: %1").arg(file.errorString()));
    // finish() can still deliver a record, so here too the reason may be in `stopped`.
    if (auto finished = parser.finish(onRecord); !finished)
        return stopped ? *stopped : failure(ExchangeFailure::BadRecord, finished.error().message);
    return platform::success();
}

// --- Workbook ----------------------------------------------------------------------------

Status readWorkbook(platform::XlsxReader& reader, const TakeRecord& take) {
    SourceRecord source;
    std::optional<Error> stopped;
    auto read = reader.readRows([&](std::int64_t row,
                                    const std::vector<platform::XlsxCell>& cells) {
        // Counts the rows received, while `row` is the number within the sheet; messages give
        // both.
        ++source.number;
        source.position = QStringLiteral("記録 %1（シートの %2 行目）").arg(source.number).arg(row);
        // Relies on the cells coming in column order, so that the last one has the highest index.
        // A row with cells only in A and C gets size 3, with B left as nothing.
        source.cells.assign(cells.empty() ? 0 : static_cast<std::size_t>(cells.back().column) + 1,
                            std::nullopt);
        for (const platform::XlsxCell& cell : cells) {
            const QString at = columnLetters(cell.column) + QString::number(row);
            if (cell.kind == platform::XlsxCell::Kind::Formula) {
                stopped = failure(ExchangeFailure::BadRecord,
                                  QStringLiteral("%1: セル %2 は数式です。値として貼り付けてから"
                                                 "取り込んでください")
                                      .arg(source.position, at));
                return false;
            }
            if (cell.kind == platform::XlsxCell::Kind::Error) {
                stopped = failure(ExchangeFailure::BadRecord,
                                  QStringLiteral("%1: セル %2 はエラー値 %3 です")
                                      .arg(source.position, at, cell.value));
                return false;
            }
            // An empty string cell is as blank as a cell that is not there.
            if (!cell.value.isEmpty())
                source.cells[static_cast<std::size_t>(cell.column)] = cell.value;
        }
        if (auto taken = take(source); !taken) {
            stopped = taken.error();
            return false;
        }
        return true;
    });
    // Looked at before `read`, because a stop asked for by the callback has its precise reason
    // here, whereas `read` covers trouble in the workbook itself.
    if (stopped)
        return *stopped;
    if (!read)
        return failure(
            ExchangeFailure::CannotRead,
            source.number > 0
                ? QStringLiteral("記録 %1 の後: %2").arg(source.number).arg(read.error().message)
                : read.error().message);
    return platform::success();
}

} // namespace

// Returns the number of entries added. Either the whole file is imported or, after any error, the
// transaction is rolled back, including batches already inserted.
Result<std::int64_t> importEntries(KnowledgeStore& store, const QString& path,
                                   const ImportOptions& options) {
    auto format = exchangeFormatOf(path, options.encoding);
    if (!format)
        return format.error();

    // The file is opened first: one that is missing or not what its name says changes nothing.
    QFile csv(path);
    std::unique_ptr<platform::XlsxReader> workbook;
    if (*format == ExchangeFormat::Csv) {
        if (!csv.open(QIODevice::ReadOnly))
            return failure(ExchangeFailure::CannotRead,
                           QStringLiteral("開けません: %1").arg(csv.errorString()));
    } else {
        if (!QFileInfo::exists(path))
            return failure(ExchangeFailure::CannotRead, QStringLiteral("ファイルがありません"));
        auto opened = platform::XlsxReader::open(path);
        if (!opened)
            return failure(ExchangeFailure::CannotRead, opened.error().message);
        workbook = std::move(opened.value());
    }

    EntryImport import(store);
    // Nothing has begun if this fails, so it returns directly and not through `undo`.
    if (auto begun = import.begin(); !begun)
        return EntryWriter::storeFailure(begun.error());
    const auto undo = [&](Error error) -> Result<std::int64_t> {
        import.rollback();
        return error;
    };
    auto highest = import.highestKey();
    if (!highest)
        return undo(EntryWriter::storeFailure(highest.error()));
    // Tested before the append option, so keepKeys is refused for a store with entries even when
    // appending is allowed: the file's keys could collide with those present.
    if (highest.value() && options.keepKeys)
        return undo(failure(ExchangeFailure::StoreNotEmpty,
                            QStringLiteral("ナレッジベースにはすでに項目があります。--keep-keys "
                                           "は項目のないナレッジベースにだけ使えます")));
    if (highest.value() && !options.append)
        return undo(failure(ExchangeFailure::StoreNotEmpty,
                            QStringLiteral("ナレッジベースにはすでに項目があります。追加するには "
                                           "--append を付けてください")));

    // Empty until the header has been read, which is how `take` recognises the first record and
    // how an empty file is noticed afterwards.
    std::optional<EntryWriter> writer;
    const TakeRecord take = [&](const SourceRecord& record) -> Status {
        if (writer)
            return writer->take(record);
        auto header = Header::read(record, options.keepKeys);
        if (!header)
            return header.error();
        const bool isWorkbook = *format == ExchangeFormat::Xlsx;
        // The two flags are opposites. A workbook's blank question or answer becomes an empty text
        // and its rows may vary in length; in CSV a blank stays NULL and the field count must
        // match the header.
        writer.emplace(import, header.value(), options.keepKeys, isWorkbook, !isWorkbook);
        return platform::success();
    };
    Status read = *format == ExchangeFormat::Csv ? readCsv(csv, options.encoding, take)
                                                 : readWorkbook(*workbook, take);
    // Entries still in the writer's batch are simply dropped; those already inserted go with the
    // rollback.
    if (!read)
        return undo(read.error());
    if (!writer)
        return undo(failure(ExchangeFailure::BadHeader,
                            QStringLiteral("ファイルが空です。%1").arg(expectedHeader())));
    // Writes the last partial batch: if a batch were 500 rows, 1203 entries would leave 203 for
    // this call. It must come before count() is used below.
    if (auto flushed = writer->flush(); !flushed)
        return undo(flushed.error());
    // Entries added later must get keys above the imported ones. With no entries highestKey() is
    // still 0 and there is nothing to raise. It is done before the commit, so a failure here still
    // undoes the import.
    if (options.keepKeys && writer->count() > 0) {
        if (auto kept = import.keepNewKeysAbove(writer->highestKey()); !kept)
            return undo(EntryWriter::storeFailure(kept.error()));
    }
    if (auto committed = import.commit(); !committed)
        return undo(EntryWriter::storeFailure(committed.error()));
    return writer->count();
}

} // namespace knowledge
