/*
 * Checks a grown file by reading it with two independent readers, each judged against its own
 * reading of the small sample. Both readers reduce a row to its key and a digest of its other
 * values and pass these to a callback. The first pass fills a map of sample digests; the second
 * feeds a RowChecker, which looks up the sample key each grown key copies and compares the
 * digests. The two readers build their digests differently, so a digest means something only
 * beside others from the same reader.
 */
#include "LargeFileCheck.h"

#include "bench/common/ChildRun.h"
#include "platform/legacy/LegacyTableReader.h"

#include <QCryptographicHash>
#include <cstdio>
#include <unordered_map>

namespace legacybench {

namespace {

// Every value but the key, which the copies change.
using RowDigests = std::unordered_map<std::int64_t, QByteArray>;

// Rows as one reader saw them: each key's digest, and whether anything was out of place.
class RowChecker {
public:
    // Keeps a reference to the sample digests, which must outlive the checker, but builds its own
    // map of awaited keys.
    RowChecker(const char* reader, const LargeLegacyFile& grown, const RowDigests& sample)
        : reader_(reader)
        , sample_(sample) {
        for (const auto& [key, copied] : grown.copies)
            copyOf_.emplace(key, copied);
        expected_ = static_cast<std::int64_t>(grown.copies.size());
    }

    void row(std::int64_t key, const QByteArray& digest) {
        // Counted before the lookup, so that rows with foreign or repeated keys enter the total
        // too.
        ++rows_;
        const auto copy = copyOf_.find(key);
        if (copy == copyOf_.end()) {
            complain("a key it should not have, or twice", key);
            return;
        }
        const auto original = sample_.find(copy->second);
        if (original == sample_.end() || original->second != digest)
            complain("values unlike those of the sample row it copies", key);
        // Erasing the key is what exposes duplicates: a second row with it finds nothing and is
        // reported above.
        copyOf_.erase(copy);
    }

    // Call it after the last row, since missing rows show only in the count. If one row is missing
    // and a foreign one takes its place the counts match, but the foreign row has already set
    // wrong_.
    bool agrees() {
        if (rows_ != expected_) {
            std::fprintf(stderr, "legacy_bench: %s read %lld rows of %lld\n", reader_,
                         static_cast<long long>(rows_), static_cast<long long>(expected_));
            wrong_ = true;
        }
        return !wrong_;
    }

private:
    // Only the first complaint is printed, so a badly read file does not flood the output.
    void complain(const char* what, std::int64_t key) {
        if (!wrong_)
            std::fprintf(stderr, "legacy_bench: %s read row %lld with %s\n", reader_,
                         static_cast<long long>(key), what);
        wrong_ = true;
    }

    const char* reader_;
    const RowDigests& sample_;
    std::unordered_map<std::int64_t, std::int64_t> copyOf_;
    std::int64_t expected_ = 0;
    std::int64_t rows_ = 0;
    bool wrong_ = false;
};

// mdb-export's rows, one record per row: separators that no text of the sample holds, no quotes.
constexpr char FieldSeparator = '\x1f';
constexpr char RowSeparator = '\x1e';

bool exportRows(const QString& mdbExport, const QString& file,
                const std::function<void(std::int64_t, const QByteArray&)>& onRow) {
    QByteArray pending;
    const auto record = [&](QByteArrayView text) {
        // The key is the text before the first separator, and the digest covers everything from
        // that separator on. A record without a separator or with a key that is no number is
        // passed on as -1 with an empty digest.
        const qsizetype keyEnd = text.indexOf(FieldSeparator);
        bool number = false;
        const std::int64_t key = text.first(keyEnd < 0 ? 0 : keyEnd).toLongLong(&number);
        if (keyEnd < 0 || !number)
            onRow(-1, {});
        else
            onRow(key, QCryptographicHash::hash(text.sliced(keyEnd), QCryptographicHash::Sha1));
    };
    // -H leaves out the header line, which would otherwise arrive as a record without a numeric
    // key.
    const int status = bench::readChildOutput(
        mdbExport,
        {QStringLiteral("-H"), QStringLiteral("-Q"), QStringLiteral("-d"),
         QString(QChar(FieldSeparator)), QStringLiteral("-R"), QString(QChar(RowSeparator)), file,
         QStringLiteral("T_Kwib")},
        [&](QByteArrayView piece) {
            // Pieces may end anywhere, so an unfinished record waits in pending. If "1,a;2,"
            // arrives and then "b;", with ; ending a record, the first piece yields row 1 and
            // keeps "2,", and the second completes row 2.
            pending.append(piece);
            qsizetype start = 0;
            for (qsizetype end; (end = pending.indexOf(RowSeparator, start)) >= 0; start = end + 1)
                record(QByteArrayView(pending).sliced(start, end - start));
            pending.remove(0, start);
        });
    if (!pending.isEmpty())
        record(pending);
    if (status != 0)
        std::fprintf(stderr, "legacy_bench: mdb-export ended with status %d\n", status);
    return status == 0;
}

// Starts at column 1, as the key differs between a row and its copy. The length before each text
// keeps "ab", "c" apart from "a", "bc", and the tags keep an empty text (T0) apart from a value
// that is neither text nor integer (N).
QByteArray digestOf(const platform::LegacyRow& row) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (std::size_t column = 1; column < row.size(); ++column) {
        if (const auto* text = std::get_if<QString>(&row[column])) {
            const QByteArray length = QByteArray::number(text->size());
            hash.addData(QByteArrayView("T"));
            hash.addData(length);
            hash.addData(
                QByteArrayView(reinterpret_cast<const char*>(text->utf16()), text->size() * 2));
        } else if (const auto* number = std::get_if<std::int64_t>(&row[column])) {
            hash.addData(QByteArrayView("I"));
            hash.addData(QByteArray::number(static_cast<qlonglong>(*number)));
        } else {
            hash.addData(QByteArrayView("N"));
        }
    }
    return hash.result();
}

bool ourRows(const QString& file,
             const std::function<void(std::int64_t, const QByteArray&)>& onRow) {
    auto reader =
        platform::LegacyTableReader::open(file, QStringLiteral("T_Kwib"),
                                          {QStringLiteral("連番"), QStringLiteral("質問"),
                                           QStringLiteral("回答"), QStringLiteral("資料")});
    if (!reader) {
        std::fprintf(stderr, "legacy_bench: %s\n", qPrintable(reader.error().message));
        return false;
    }
    auto read = reader->readRows([&](const platform::LegacyRow& row) {
        const auto* key = std::get_if<std::int64_t>(&row[0]);
        onRow(key ? *key : -1, digestOf(row));
        return true;
    });
    if (!read)
        std::fprintf(stderr, "legacy_bench: %s\n", qPrintable(read.error().message));
    // Rows may already have been handed on when the reading fails, so the caller needs this result
    // beside them.
    return read.ok();
}

bool check(const char* name,
           const std::function<bool(
               const QString&, const std::function<void(std::int64_t, const QByteArray&)>&)>& read,
           const QString& sample, const LargeLegacyFile& grown) {
    RowDigests sampleRows;
    if (!read(sample,
              [&](std::int64_t key, const QByteArray& digest) { sampleRows.emplace(key, digest); }))
        return false;
    RowChecker checker(name, grown, sampleRows);
    const bool whole = read(
        grown.path, [&](std::int64_t key, const QByteArray& digest) { checker.row(key, digest); });
    // agrees() stands first so that its row count is reported even when the reading failed.
    return checker.agrees() && whole;
}

} // namespace

bool readersAgree(const QString& mdbExport, const QString& sample, const LargeLegacyFile& grown) {
    const bool exported = check(
        "mdb-export",
        [&](const QString& file, const auto& onRow) { return exportRows(mdbExport, file, onRow); },
        sample, grown);
    // Runs before the results are combined, so a failure of mdb-export does not skip the check of
    // our reader.
    const bool ours = check("our reader", ourRows, sample, grown);
    return exported && ours;
}

} // namespace legacybench
