/*
 * Walks a workbook from its package relationships to the workbook part, from there to the first
 * sheet and the shared strings, and then turns the sheet's XML into rows of cells.
 * XlsxReader::open does the walk and leaves the sheet's part name and the shared strings in the
 * reader; readRows relies on both. The XML parts all pass through Archive::parse, which pulls a
 * part out of the ZIP in pieces and hands its tokens to a callback. A callback that returns false
 * ends the reading with the code Stopped, and the caller decides whether that is a failure or
 * simply an early end.
 */
#include "platform/spreadsheet/XlsxReader.h"

#include "platform/spreadsheet/XlsxText.h"
#include "platform/spreadsheet/ZipLibrary.h"

#include <QDir>
#include <QXmlStreamReader>
#include <optional>
#include <zip.h>

namespace platform {

namespace {

// The kind becomes the Error's integer code, which is how open later tells a deliberate stop from
// a real failure.
Error failure(XlsxReadFailure kind, const QString& message) {
    return Error{static_cast<int>(kind), message};
}

// The part a relationship's target names, from the folder of the part that holds the
// relationship; a target that begins with "/" is from the package's root (ECMA-376 Part 2, 9.3).
QString resolvePart(const QString& sourceFolder, const QString& target) {
    // ZIP entry names have no leading slash, so "/xl/workbook.xml" is looked up as
    // "xl/workbook.xml".
    if (target.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(target.mid(1));
    const QString joined =
        sourceFolder.isEmpty() ? target : sourceFolder + QLatin1Char('/') + target;
    // cleanPath folds the ".." steps: "../media/a.xml" from the folder "xl/worksheets" gives
    // "xl/media/a.xml".
    return QDir::cleanPath(joined);
}

// "xl/workbook.xml" gives "xl"; a part at the package's root gives an empty string, which
// resolvePart and relationshipsOf both take to mean the root.
QString folderOf(const QString& part) {
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash);
}

// Where the relationships of `part` are kept: "_rels/NAME.rels" in its folder.
QString relationshipsOf(const QString& part) {
    const QString folder = folderOf(part);
    // The 1 skips the slash after the folder. "xl/workbook.xml" gives
    // "xl/_rels/workbook.xml.rels", and an empty part gives "_rels/.rels", where the package keeps
    // its own relationships.
    const QString name = part.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    return resolvePart(folder, QStringLiteral("_rels/%1.rels").arg(name));
}

// The attribute `name` whatever its namespace (the transitional and the strict spellings of a
// workbook use different ones).
QStringView attribute(const QXmlStreamReader& xml, QLatin1String name) {
    for (const QXmlStreamAttribute& a : xml.attributes()) {
        if (a.name() == name)
            return a.value();
    }
    // An absent attribute reads as an empty text, so callers need no separate test for it.
    return {};
}

// The column of a cell reference such as "AB12" (0 for A), or nothing when it names none.
std::optional<int> columnOf(QStringView reference) {
    int column = 0;
    qsizetype letters = 0;
    while (letters < reference.size() && reference[letters] >= u'A' && reference[letters] <= u'Z') {
        // Base 26 with digits from 1 to 26: "AB" gives 1, then 1 * 26 + 2 = 28, and the final
        // subtraction makes it 27. The digits of the row are never looked at.
        column = column * 26 + (reference[letters].unicode() - u'A' + 1);
        // Tested on each letter, so a long run of letters is refused before the number can
        // overflow. "XFD" comes to exactly 16384 and passes.
        if (column > 16384) // XFD, the last column a sheet has
            return std::nullopt;
        ++letters;
    }
    if (letters == 0)
        return std::nullopt;
    return column - 1;
}

// One entry of a .rels part; `target` is already resolved to a name that Archive::find can look
// up.
struct Relationship {
    QString id;
    QString type; // the last word of its type URI ("worksheet", "sharedStrings")
    QString target;
};

} // namespace

// Owns the open ZIP handle for as long as the reader lives, so that readRows can go back to the
// archive after open has returned.
struct XlsxReader::Archive {
    zip_t* zip = nullptr;
    QString path;

    ~Archive() {
        // The handle stays null when zip_open fails. Discarding closes the archive without writing
        // anything back.
        if (zip != nullptr)
            zip_discard(zip);
    }

    std::optional<zip_uint64_t> find(const QString& part) const {
        // Part names in a package are compared without regard to case, so a relationship may spell
        // a name differently from the ZIP entry.
        const zip_int64_t index = zip_name_locate(zip, part.toUtf8().constData(), ZIP_FL_NOCASE);
        if (index < 0)
            return std::nullopt;
        return static_cast<zip_uint64_t>(index);
    }

    // Parses the XML part `part`, handing every token to `onToken` (false stops the reading);
    // a part missing from the archive is an error unless `optional`.
    Status parse(const QString& part, const std::function<bool(QXmlStreamReader&)>& onToken,
                 bool optional = false) const {
        const auto index = find(part);
        if (!index) {
            if (optional)
                return success();
            return failure(XlsxReadFailure::NotAWorkbook,
                           QStringLiteral("ブックの部品 %1 がありません").arg(part));
        }
        zip_file_t* file = zip_fopen_index(zip, *index, 0);
        if (file == nullptr)
            return failure(XlsxReadFailure::Damaged,
                           QStringLiteral("%1 を読めません: %2")
                               .arg(part, QString::fromUtf8(zip_strerror(zip))));
        QXmlStreamReader xml;
        // Holds the first reason to stop, whether from the archive, the XML or the callback. It is
        // kept rather than returned at once so that the entry is closed on every path.
        std::optional<Error> stopped;
        bool ended = false;
        QByteArray buffer(qsizetype(64) * 1024, Qt::Uninitialized);
        // The outer loop fetches pieces of up to 64 KB and the inner one takes out the tokens each
        // piece completes, so memory use does not grow with the part.
        while (!stopped && !ended) {
            const zip_int64_t read =
                zip_fread(file, buffer.data(), static_cast<zip_uint64_t>(buffer.size()));
            if (read < 0) {
                stopped = failure(XlsxReadFailure::Damaged,
                                  QStringLiteral("%1 を読めません: %2")
                                      .arg(part, QString::fromUtf8(zip_file_strerror(file))));
                break;
            }
            // The entry has no more bytes; whether the document was complete by then is judged by
            // `ended` below.
            if (read == 0)
                break;
            // The QByteArray copies the bytes, because the buffer is overwritten by the next read
            // while the parser may still hold an unfinished token.
            xml.addData(QByteArray(buffer.constData(), static_cast<qsizetype>(read)));
            while (!stopped) {
                const QXmlStreamReader::TokenType token = xml.readNext();
                if (token == QXmlStreamReader::Invalid) {
                    // A premature end means that this piece has run out in the middle of the
                    // document. The reader recovers from it once addData supplies more, so it just
                    // leads to the next read; any other error is final.
                    if (xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                        stopped = failure(XlsxReadFailure::Damaged,
                                          QStringLiteral("%1 の %2 行目が XML として読めません: %3")
                                              .arg(part)
                                              .arg(xml.lineNumber())
                                              .arg(xml.errorString()));
                    break;
                }
                // The callback sees every valid token, StartDocument and EndDocument included, and
                // so has to test the token's kind itself.
                if (!onToken(xml))
                    stopped = failure(XlsxReadFailure::Stopped, QString());
                else if (token == QXmlStreamReader::EndDocument)
                    ended = true;
                if (ended)
                    break;
            }
        }
        // Closing checks the entry's CRC, which a damaged archive fails.
        const int closed = zip_fclose(file);
        // What went wrong during the reading explains more than the result of closing, so it is
        // reported first.
        if (stopped)
            return *stopped;
        if (closed != 0) {
            zip_error_t error;
            zip_error_init_with_code(&error, closed);
            // The text belongs to the zip_error_t, so it is copied before zip_error_fini releases
            // it.
            const QString why = QString::fromUtf8(zip_error_strerror(&error));
            zip_error_fini(&error);
            return failure(XlsxReadFailure::Damaged,
                           QStringLiteral("%1 が壊れています: %2").arg(part, why));
        }
        // The bytes ended before the document did, for instance with the root element still open.
        if (!ended)
            return failure(XlsxReadFailure::Damaged,
                           QStringLiteral("%1 が途中で終わっています").arg(part));
        return success();
    }

    // Lists what `part` refers to inside the package; an empty `part` asks for the relationships
    // of the package itself. External targets are left out because they name things outside the
    // archive. A missing .rels part is an error.
    Result<std::vector<Relationship>> relationships(const QString& part) const {
        std::vector<Relationship> found;
        auto parsed = parse(relationshipsOf(part), [&](QXmlStreamReader& xml) {
            if (xml.isStartElement() && xml.name() == QLatin1String("Relationship") &&
                attribute(xml, QLatin1String("TargetMode")) != QLatin1String("External")) {
                const QString type = attribute(xml, QLatin1String("Type")).toString();
                // Keeping just the last word of the type lets the transitional and strict forms of
                // the URI compare equal. Targets are resolved against the folder of `part`, not
                // that of its .rels file.
                found.push_back({attribute(xml, QLatin1String("Id")).toString(),
                                 type.mid(type.lastIndexOf(QLatin1Char('/')) + 1),
                                 resolvePart(folderOf(part),
                                             attribute(xml, QLatin1String("Target")).toString())});
            }
            return true;
        });
        if (!parsed)
            return parsed.error();
        return found;
    }
};

XlsxReader::XlsxReader(std::unique_ptr<Archive> archive)
    : archive_(std::move(archive)) {}

// Defined here because the unique_ptr needs the complete Archive to delete it, and the header just
// declares that type.
XlsxReader::~XlsxReader() = default;

namespace {

// Collects the text of a string item (<si> of the shared strings, <is> of an inline string):
// its <t> elements, those of rich-text runs included, but not those of phonetic guides (<rPh>),
// which Japanese Excel adds with the reading of the kanji.
class StringItem {
public:
    // Takes a token inside the item; false when the token was not the item's.
    void take(const QXmlStreamReader& xml) {
        // The depth counter keeps a <t> inside <rPh> from switching the text on, while a <t> in a
        // rich-text run counts like one directly in the item.
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("rPh"))
                ++phoneticDepth_;
            else if (xml.name() == QLatin1String("t") && phoneticDepth_ == 0)
                inText_ = true;
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("rPh"))
                --phoneticDepth_;
            else if (xml.name() == QLatin1String("t"))
                inText_ = false;
        } else if (xml.isCharacters() && inText_) {
            // Appended rather than assigned, as an item can have several runs and the parser may
            // deliver one text in several tokens.
            text_ += xml.text();
        }
    }
    QString finish() {
        // Escapes are undone on the joined text, so one that was split between two character
        // tokens is still recognised. The resets make the object ready for the next item.
        QString value = unescapedFromXlsx(text_);
        text_.clear();
        inText_ = false;
        phoneticDepth_ = 0;
        return value;
    }

private:
    QString text_;
    bool inText_ = false;
    int phoneticDepth_ = 0;
};

} // namespace

Result<std::unique_ptr<XlsxReader>> XlsxReader::open(const QString& path) {
    // Has to come before the first call into libzip: a non-empty text here means that the library
    // cannot be used.
    if (const QString missing = zipLibraryError(); !missing.isEmpty())
        return failure(XlsxReadFailure::Library, missing);
    auto archive = std::make_unique<Archive>();
    archive->path = path;
    int code = 0;
    archive->zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (archive->zip == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString why = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        // These two codes mean that the file was opened but is not a sound ZIP archive; any other
        // code is reported as a failure to open.
        if (code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS)
            return failure(XlsxReadFailure::NotAWorkbook,
                           QStringLiteral("Excel のブック（ZIP）ではありません: %1").arg(why));
        return failure(XlsxReadFailure::CannotOpen, QStringLiteral("開けません: %1").arg(why));
    }
    // The constructor is private, so make_unique cannot reach it. From here on the archive belongs
    // to the reader and is used through it.
    std::unique_ptr<XlsxReader> reader(new XlsxReader(std::move(archive)));
    const Archive& zip = *reader->archive_;

    // The package's relationships name the workbook part; the workbook's name its sheets (in
    // tab order) and its shared strings.
    auto root = zip.relationships(QString());
    if (!root)
        return root.error();
    QString workbookPart;
    for (const Relationship& r : root.value()) {
        if (r.type == QLatin1String("officeDocument"))
            workbookPart = r.target;
    }
    if (workbookPart.isEmpty())
        return failure(XlsxReadFailure::NotAWorkbook,
                       QStringLiteral("Excel のブックではありません（ブックの部品がありません）"));
    QString firstSheetId;
    auto sheets = zip.parse(workbookPart, [&](QXmlStreamReader& xml) {
        if (xml.isStartElement() && xml.name() == QLatin1String("sheet")) {
            // The first <sheet> is the first tab, so the reading stops there. Attributes are
            // matched by local name: "id" finds r:id and does not match sheetId.
            reader->sheetName_ = attribute(xml, QLatin1String("name")).toString();
            firstSheetId = attribute(xml, QLatin1String("id")).toString();
            return false;
        }
        return true;
    });
    // Stopped is the normal outcome here, since the callback ends the parse as soon as it has a
    // sheet.
    if (!sheets && sheets.error().code != static_cast<int>(XlsxReadFailure::Stopped))
        return sheets.error();
    if (firstSheetId.isEmpty())
        return failure(XlsxReadFailure::NotAWorkbook, QStringLiteral("ブックにシートがありません"));
    auto parts = zip.relationships(workbookPart);
    if (!parts)
        return parts.error();
    QString sharedStringsPart;
    // The loop runs to the end because the shared strings may be listed before or after the sheet.
    for (const Relationship& r : parts.value()) {
        if (r.id == firstSheetId && r.type == QLatin1String("worksheet"))
            reader->sheetPart_ = r.target;
        else if (r.id == firstSheetId)
            return failure(XlsxReadFailure::NotAWorkbook,
                           QStringLiteral("最初のシート「%1」は表のシートではありません")
                               .arg(reader->sheetName_));
        if (r.type == QLatin1String("sharedStrings"))
            sharedStringsPart = r.target;
    }
    if (reader->sheetPart_.isEmpty())
        return failure(
            XlsxReadFailure::NotAWorkbook,
            QStringLiteral("最初のシート「%1」が見つかりません").arg(reader->sheetName_));

    // A workbook need not have shared strings; without them, a cell that refers to one is reported
    // as damaged in readRows.
    if (!sharedStringsPart.isEmpty()) {
        StringItem item;
        bool inItem = false;
        auto strings = zip.parse(sharedStringsPart, [&](QXmlStreamReader& xml) {
            if (xml.isStartElement() && xml.name() == QLatin1String("si")) {
                inItem = true;
            } else if (xml.isEndElement() && xml.name() == QLatin1String("si")) {
                // Cells refer to shared strings by position, so every <si> adds an entry, even an
                // empty one, or the later indexes would shift.
                reader->sharedStrings_.push_back(item.finish());
                inItem = false;
            } else if (inItem) {
                item.take(xml);
            }
            return true;
        });
        if (!strings)
            return strings.error();
    }
    return reader;
}

// Streams the sheet and builds one row at a time: <c> starts a cell, <v>, <f> and <is> fill it,
// </c> stores it through endCell and </row> hands the row over. Each call parses the part anew
// from its beginning.
Status XlsxReader::readRows(const OnRow& onRow) {
    std::vector<XlsxCell> cells;
    // Starting at 0 and -1 makes the first row 1 and the first column 0 when the file gives no
    // references.
    std::int64_t row = 0;
    int column = -1;
    // The cell being read.
    QString type;
    QString value;
    bool inValue = false, inInline = false, hasValue = false, hasFormula = false;
    StringItem inlineText;
    // Set by endCell when a cell is damaged. Its false return alone would look like a stop by the
    // caller, so this error is checked first at the end.
    std::optional<Error> bad;

    const auto endCell = [&]() -> bool {
        // Without <v> or <is> there is nothing to report, as in a cell that just carries a style.
        if (!hasValue)
            return true;
        XlsxCell cell;
        cell.column = column;
        // Tested before the type, because the type of a formula cell describes its result; the
        // result is passed on as stored.
        if (hasFormula) {
            cell.kind = XlsxCell::Kind::Formula;
            cell.value = value;
        } else if (type == QLatin1String("s")) {
            bool ok = false;
            const qulonglong index = value.trimmed().toULongLong(&ok);
            // Covers text that is not a number, negative numbers and indexes past the table.
            if (!ok || index >= sharedStrings_.size()) {
                bad = failure(XlsxReadFailure::Damaged,
                              QStringLiteral("%1 行目のセルが、ない共有文字列 %2 を指しています")
                                  .arg(row)
                                  .arg(value));
                return false;
            }
            cell.value = sharedStrings_[index];
        } else if (type == QLatin1String("inlineStr")) {
            cell.value = inlineText.finish();
        } else if (type == QLatin1String("str")) {
            cell.value = unescapedFromXlsx(value);
        } else if (type == QLatin1String("b")) {
            cell.kind = XlsxCell::Kind::Boolean;
            cell.value = value.trimmed() == QLatin1String("1") ? QStringLiteral("TRUE")
                                                               : QStringLiteral("FALSE");
        } else if (type == QLatin1String("e")) {
            cell.kind = XlsxCell::Kind::Error;
            cell.value = value;
        } else if (type == QLatin1String("d")) {
            cell.kind = XlsxCell::Kind::Date;
            cell.value = value;
        } else {
            cell.kind = XlsxCell::Kind::Number;
            cell.value = value.trimmed();
        }
        cells.push_back(std::move(cell));
        return true;
    };

    auto parsed = archive_->parse(sheetPart_, [&](QXmlStreamReader& xml) {
        const QStringView name = xml.name();
        if (xml.isStartElement()) {
            if (name == QLatin1String("row")) {
                const QStringView number = attribute(xml, QLatin1String("r"));
                bool ok = false;
                const qlonglong given = number.toLongLong(&ok);
                // A row number is accepted when it moves forward: after row 2, "5" gives 5, but
                // after row 5, "2" gives 6. Row numbers therefore always rise, and a missing
                // number counts on by one.
                row = ok && given > row ? given : row + 1;
                column = -1;
                cells.clear();
            } else if (name == QLatin1String("c")) {
                const auto given = columnOf(attribute(xml, QLatin1String("r")));
                // The same rule for columns: after column 3, "F1" gives 5, while "B1" or no
                // reference gives 4. The cells of a row stay in order without duplicates.
                column = given && *given > column ? *given : column + 1;
                type = attribute(xml, QLatin1String("t")).toString();
                value.clear();
                // These flags, the type and the value belong to one cell and must be cleared here,
                // or the next cell would inherit them.
                inValue = inInline = hasValue = hasFormula = false;
            } else if (name == QLatin1String("v")) {
                inValue = true;
                hasValue = true;
            } else if (name == QLatin1String("f")) {
                hasFormula = true;
            } else if (name == QLatin1String("is")) {
                inInline = true;
                hasValue = true;
            } else if (inInline) {
                inlineText.take(xml);
            }
        } else if (xml.isEndElement()) {
            if (name == QLatin1String("v")) {
                inValue = false;
            } else if (name == QLatin1String("is")) {
                inInline = false;
            } else if (name == QLatin1String("c")) {
                // endCell takes a formula's result from `value` and never collects the inline
                // text, so it is emptied here to keep it out of the next inline cell.
                if (type == QLatin1String("inlineStr") && hasFormula)
                    (void)inlineText.finish();
                return endCell();
            } else if (name == QLatin1String("row")) {
                // Rows without any value are passed over. The vector is reused for the next row,
                // so onRow must copy what it wants to keep.
                if (!cells.empty() && !onRow(row, cells))
                    return false;
                cells.clear();
            } else if (inInline) {
                inlineText.take(xml);
            }
        } else if (xml.isCharacters()) {
            // Text in neither place is dropped, including the formula's own source inside <f>.
            if (inValue)
                value += xml.text();
            else if (inInline)
                inlineText.take(xml);
        }
        return true;
    });
    // Takes precedence over `parsed`, which in this case says just Stopped.
    if (bad)
        return *bad;
    return parsed;
}

} // namespace platform
