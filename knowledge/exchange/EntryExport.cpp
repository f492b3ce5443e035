/*
 * Writes the entries to a CSV file or a workbook, chosen by exportEntries from the path and the
 * encoding. Both writers make one pass over readRows, whose callback returns nothing, so a failure
 * inside it is kept in a local variable and examined after the pass. A read failure is reported
 * first, then texts that do not fit, then write errors. The output grows in a temporary file that
 * takes the target's name as the last step, so each earlier return leaves the target alone.
 */
#include "knowledge/exchange/EntryExport.h"

#include "knowledge/legacy/EntryImport.h"
#include "platform/spreadsheet/CsvFormat.h"
#include "platform/spreadsheet/XlsxText.h"
#include "platform/spreadsheet/XlsxWriter.h"
#include "platform/text/TextCodec.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

using platform::Error;
using platform::Result;

namespace knowledge {

namespace {

// The texts that do not fit, each named by its entry and column; the first few are listed.
class Misfits {
public:
    // Counts each misfit but keeps the text of the first 20 only, so the message stays short. With
    // 25 misfits the list has 20 lines and error() adds that there are 5 more.
    void add(const QString& what) {
        if (count_++ < Listed)
            lines_ << QStringLiteral("  ") + what;
    }
    bool any() const { return count_ > 0; }
    Error error(const QString& heading, const QString& advice) const {
        QString text = QStringLiteral("%1（%2 か所）:\n%3")
                           .arg(heading)
                           .arg(count_)
                           .arg(lines_.join(QLatin1Char('\n')));
        if (count_ > Listed)
            text += QStringLiteral("\n  ほか %1 か所").arg(count_ - Listed);
        return Error{static_cast<int>(ExchangeFailure::DoesNotFit),
                     text + QLatin1Char('\n') + advice};
    }

private:
    static constexpr std::int64_t Listed = 20;
    QStringList lines_;
    std::int64_t count_ = 0;
};

Error failure(ExchangeFailure kind, const QString& message) {
    return Error{static_cast<int>(kind), message};
}

Error storeFailure(const Error& error) {
    return failure(ExchangeFailure::StoreFailed,
                   QStringLiteral("ナレッジベースを読めません: %1").arg(error.message));
}

// The column index serves both the row read from the store and ExchangeColumns, so the two must
// keep the same order, with the key at 0.
QString where(std::int64_t key, int column) {
    return QStringLiteral("№ %1 の%2").arg(key).arg(ExchangeColumns.at(column));
}

// Makes a view, not a copy: it is valid only as long as the bytes behind `text`.
QByteArrayView bytesOf(std::string_view text) {
    return QByteArrayView(text.data(), static_cast<qsizetype>(text.size()));
}

Result<std::int64_t> exportCsv(EntryImport& entries, const QString& path, CsvEncoding encoding) {
    // QSaveFile collects the output under a temporary name and drops it on destruction unless
    // commit() was called, so the early returns below need no cleanup.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failure(ExchangeFailure::CannotWrite,
                       QStringLiteral("%1 に書き込めません: %2")
                           .arg(QDir::toNativeSeparators(path), file.errorString()));
    const bool utf8 = encoding == CsvEncoding::Utf8;
    QByteArray buffer;
    constexpr qsizetype FlushAt = 1 << 20;
    // The size is tested only after a whole record, so the buffer can pass FlushAt by up to one
    // record; the extra 64 KiB takes up the usual overshoot without a reallocation.
    buffer.reserve(FlushAt + qsizetype(64) * 1024);
    if (utf8)
        buffer.append(platform::Utf8ByteOrderMark);
    for (qsizetype i = 0; i < ExchangeColumns.size(); ++i) {
        if (i > 0)
            buffer.append(',');
        platform::appendCsvField(buffer, utf8 ? ExchangeColumns[i].toUtf8()
                                              : platform::encodeShiftJisLossy(ExchangeColumns[i]));
    }
    buffer.append("\r\n");

    std::int64_t count = 0;
    bool writeFailed = false;
    Misfits misfits;
    auto read = entries.readRows([&](const platform::SqlRow& row) {
        // The pass cannot be broken off from here, so after a failed write the remaining rows are
        // just skipped.
        if (writeFailed)
            return;
        const std::int64_t key = row.integer(0);
        buffer.append(QByteArray::number(key));
        for (int column = 1; column <= 3; ++column) {
            // The comma comes before the NULL test, so a record has its three commas whatever is
            // missing: key 7 with three NULLs becomes 7,,, and the columns stay aligned.
            buffer.append(',');
            const auto text = row.utf8(column);
            if (!text)
                continue; // NULL: nothing between the commas
            if (utf8) {
                platform::appendCsvText(buffer, bytesOf(*text));
                continue;
            }
            // Conversion to Shift_JIS is strict here. A text that fails adds nothing to the
            // buffer, and the loop goes on so that the other columns and entries are checked too;
            // the incomplete records do no harm because the misfit test below returns before
            // commit().
            auto encoded = platform::encodeShiftJis(QString::fromUtf8(bytesOf(*text)));
            if (encoded)
                platform::appendCsvText(buffer, encoded.value());
            else
                misfits.add(where(key, column) + QStringLiteral(": ") + encoded.error().message);
        }
        buffer.append("\r\n");
        ++count;
        if (buffer.size() >= FlushAt) {
            // write() returns -1 or a short count on failure, so anything but the full size counts
            // as failed. resize(0) empties the buffer and keeps its memory for the next round.
            writeFailed = file.write(buffer) != buffer.size();
            buffer.resize(0);
        }
    });
    if (!read)
        return storeFailure(read.error());
    if (misfits.any())
        return misfits.error(
            QStringLiteral("Shift_JIS で表せない文字があるので書き出しませんでした"),
            QStringLiteral("UTF-8（--encoding を付けない）なら書き出せます。"));
    // Writes what has gathered since the last flush, which for a small export is the whole file,
    // header included.
    if (!writeFailed)
        writeFailed = file.write(buffer) != buffer.size();
    // commit() is reached only if every write succeeded; it is what gives the file its final name.
    if (writeFailed || !file.commit())
        return failure(ExchangeFailure::CannotWrite,
                       QStringLiteral("%1 に書き込めません: %2")
                           .arg(QDir::toNativeSeparators(path), file.errorString()));
    return count;
}

Result<std::int64_t> exportWorkbook(EntryImport& entries, const QString& path) {
    // The temporary file has to be in the target's own folder, because rename(2) cannot move a
    // file from one file system to another.
    const QFileInfo target(path);
    // libxlsxwriter writes the file by its name, so it gets a fresh name beside the target.
    QTemporaryFile temporary(
        QDir(target.absolutePath()).filePath(QStringLiteral(".kwib-XXXXXX.xlsx")));
    if (!temporary.open())
        return failure(
            ExchangeFailure::CannotWrite,
            QStringLiteral("%1 に書き込めません: %2")
                .arg(QDir::toNativeSeparators(target.absolutePath()), temporary.errorString()));
    // Only the name is needed from here on. The closed file stays on disk and is deleted when
    // `temporary` goes out of scope, which clears it away on each early return.
    temporary.close();

    // The widths are in Excel's character widths: a question is a line or two, an answer
    // a paragraph, materials a few paths.
    auto writer = platform::XlsxWriter::create(temporary.fileName(), QStringLiteral("T_Kwib"),
                                               {{ExchangeColumns[0], 8, false},
                                                {ExchangeColumns[1], 40, true},
                                                {ExchangeColumns[2], 80, true},
                                                {ExchangeColumns[3], 40, true}});
    if (!writer)
        return failure(ExchangeFailure::CannotWrite, writer.error().message);

    std::int64_t count = 0;
    std::optional<Error> failed;
    Misfits misfits;
    auto read = entries.readRows([&](const platform::SqlRow& row) {
        // Counted before any test, so the message about too many entries can give the full number
        // even though the surplus rows are never written.
        ++count;
        const std::int64_t key = row.integer(0);
        bool fits = true;
        for (int column = 1; column <= 3; ++column) {
            const auto text = row.utf8(column);
            // A character takes at least as many UTF-8 bytes as UTF-16 units, so only a text of
            // more bytes than a cell's limit needs counting.
            const qsizetype length =
                text && static_cast<qsizetype>(text->size()) > platform::XlsxCellTextLimit
                    ? platform::utf16Length(bytesOf(*text))
                    : 0;
            if (length > platform::XlsxCellTextLimit) {
                misfits.add(QStringLiteral("%1（%2 文字）").arg(where(key, column)).arg(length));
                fits = false;
            }
        }
        // After the first failure the rest are only checked, so that every misfit is named.
        if (!fits || failed || misfits.any() || count >= platform::XlsxSheetRows)
            return;
        // The lambda is called on the spot, so the first writer call that fails ends the row and
        // its error lands in `failed`.
        const auto written = [&]() -> platform::Status {
            if (auto done = writer.value()->number(0, static_cast<double>(key)); !done)
                return done;
            for (int column = 1; column <= 3; ++column) {
                // A NULL makes no call to the writer, so its cell stays blank.
                if (const auto text = row.utf8(column)) {
                    if (auto done = writer.value()->text(column, bytesOf(*text)); !done)
                        return done;
                }
            }
            return writer.value()->endRow();
        }();
        if (!written)
            failed = written.error();
    });
    if (!read)
        return storeFailure(read.error());
    // The header takes one row, so a sheet of N rows holds N - 1 entries and a count of N is the
    // first that is too many. This comes before the misfits, since shortening texts would not make
    // such an export fit.
    if (count >= platform::XlsxSheetRows)
        return failure(ExchangeFailure::DoesNotFit,
                       QStringLiteral("項目が %1 件あります。Excel の 1 枚のシートに入るのは %2 件"
                                      "（見出しの下の %2 行）までです。CSV なら書き出せます。")
                           .arg(count)
                           .arg(platform::XlsxSheetRows - 1));
    if (misfits.any())
        return misfits.error(QStringLiteral("Excel のセルに入るのは %1 文字までなので、長すぎる"
                                            "テキストのある項目は書き出しませんでした")
                                 .arg(platform::XlsxCellTextLimit),
                             QStringLiteral("CSV なら長さの制限なく書き出せます。"));
    if (failed)
        return failure(ExchangeFailure::CannotWrite, failed->message);
    // The workbook must be closed successfully before the rename, or an incomplete file could
    // replace the user's old one.
    if (auto closed = writer.value()->close(); !closed)
        return failure(ExchangeFailure::CannotWrite, closed.error().message);
    // A file the user had under that name keeps who may read it; a new one gets the usual
    // permissions rather than the temporary file's private ones.
    QFile::setPermissions(temporary.fileName(), target.exists()
                                                    ? target.permissions()
                                                    : QFile::ReadOwner | QFile::WriteOwner |
                                                          QFile::ReadUser | QFile::WriteUser |
                                                          QFile::ReadGroup | QFile::ReadOther);
    // rename(2) puts the new file in place of an old one in one step.
    if (std::rename(QFile::encodeName(temporary.fileName()).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return failure(
            ExchangeFailure::CannotWrite,
            QStringLiteral("%1 に置けません: %2")
                .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno))));
    // The file now has the target's name, so nothing is left under the temporary one to delete.
    // Until this point automatic removal must stay on, for a failed rename too.
    temporary.setAutoRemove(false);
    return count;
}

} // namespace

Result<std::int64_t> exportEntries(KnowledgeStore& store, const QString& path,
                                   const ExportOptions& options) {
    // The format is settled before anything is created, so a path or encoding that is refused
    // leaves no trace on disk.
    auto format = exchangeFormatOf(path, options.encoding);
    if (!format)
        return format.error();
    EntryImport entries(store);
    if (*format == ExchangeFormat::Xlsx)
        return exportWorkbook(entries, path);
    return exportCsv(entries, path, options.encoding.value_or(CsvEncoding::Utf8));
}

} // namespace knowledge
