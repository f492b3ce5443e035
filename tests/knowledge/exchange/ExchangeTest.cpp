// Export and import of the knowledge base as CSV files and workbooks, on a local store and on a
// PostgreSQL server, read back by openpyxl where a workbook is concerned.
#include "ExchangeFixture.h"
#include "knowledge/exchange/EntryExport.h"
#include "knowledge/exchange/EntryFileImport.h"
#include "platform/text/TextCodec.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

using namespace knowledge;
using namespace exchangetest;

namespace {

// Wraps a literal as a text that is present: text("") is an empty text and stays distinct from
// Null below, a difference that the comparison of entries sees.
std::optional<QString> text(const char* utf8) {
    return QString::fromUtf8(utf8);
}
const std::optional<QString> Null;

// Texts that break careless CSV and workbook code, with gaps between the keys.
const std::vector<ImportedEntry> HardEntries = {
    {1, text("CR LF の改行"), text("一行目\r\n二行目\r\n"), text("/srv/a.txt\r\n/srv/b.txt")},
    {2, text("LF だけの改行"), text("a\nb\n\nc"), Null},
    {4, text("\"引用符\" と ,カンマ,"), text("say \"\"hi\"\"\r\n,\","), text("")},
    {5, text("=1+1"), text("+81-3-0000-0000"), text("@SUM(A1)")},
    {6, text("-マイナス"), text("\tタブで始まり\tタブ"), text("'=guarded already")},
    {7, text("絵文字 😀👍🏽"), text("ﾊﾝｶｸｶﾀｶﾅ ｶﾞｷﾞｸﾞ ｰ"), text("①②⑳ №")},
    {9, text(""), text("空の質問"), Null},
    {10, Null, Null, Null},
    {11, text("Windows-31J にない字 𠮷 € ł ✓"), text("🍣"), text("鷗")},
    {12, text("_x000D_ に見える文字列"), text("\r単独の CR\r"), text("x_x0041_y")},
    {13, text("' 始まりの apostrophe"), text("''"), text("'")},
    {20, text(" 前後に空白 "), text("\r\n"), text("\\\\server\\share\\表.xls")},
};

// What a workbook gives back of an entry: a blank cell is the empty text as question or
// answer and NULL as materials.
ImportedEntry throughWorkbook(ImportedEntry entry) {
    // The key is left alone and only missing texts change: entry 10 of HardEntries, all NULL,
    // becomes an empty question and an empty answer with NULL materials.
    entry.質問 = entry.質問.value_or(QString());
    entry.回答 = entry.回答.value_or(QString());
    // The opposite direction from the two lines above: entry 4 has "" as materials, which leaves a
    // blank cell and so comes back as NULL.
    if (entry.資料 && entry.資料->isEmpty())
        entry.資料.reset();
    return entry;
}

std::string describe(const std::vector<ImportedEntry>& entries) {
    std::string text;
    for (const auto& e : entries) {
        const auto t = [](const std::optional<QString>& s) {
            return s ? "\"" + s->toStdString() + "\"" : std::string("NULL");
        };
        text += std::to_string(e.連番) + ": " + t(e.質問) + " | " + t(e.回答) + " | " + t(e.資料) +
                "\n";
    }
    return text;
}

struct RoundTrip {
    Engine engine;
    const char* suffix;
};

class ExchangeRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(ExchangeRoundTrip, GivesBackTheSameEntriesWithTheirKeys) {
    // Compared as QLatin1String for their contents; == on two const char* would compare addresses.
    const bool csv = QLatin1String(GetParam().suffix) == QLatin1String("csv");
    std::vector<ImportedEntry> entries = HardEntries;
    // This entry has 40,000 + 3 = 40,003 UTF-16 units, more than the 32,767 a cell takes, so only
    // the CSV runs get it. It also raises their highest key from 20 to 30.
    if (csv) // a CSV field has no length limit; a workbook cell has (see below)
        entries.push_back(
            {30, text("長い回答"), QString(40000, u'長') + QStringLiteral("\r\n終"), Null});
    testsupport::TestFolder folder;
    KnowledgeStore source =
        openStore(freshStore(GetParam().engine, folder, QStringLiteral("a.mdb")));
    fill(source, entries);

    const QString file = folder.file(QStringLiteral("knowledge.") + GetParam().suffix);
    auto written = exportEntries(source, file, {});
    ASSERT_TRUE(written) << written.error().message.toStdString();
    EXPECT_EQ(written.value(), static_cast<std::int64_t>(entries.size()));

    KnowledgeStore target =
        openStore(freshStore(GetParam().engine, folder, QStringLiteral("b.mdb")));
    // The options are, in order, append, keep the keys, and the CSV encoding. With nullopt the
    // import has to recognise the encoding itself, and the keys can be kept here because the
    // target is still empty.
    auto taken = importEntries(target, file, {false, true, std::nullopt});
    ASSERT_TRUE(taken) << taken.error().message.toStdString();
    EXPECT_EQ(taken.value(), static_cast<std::int64_t>(entries.size()));

    // A workbook cannot tell NULL from an empty text, so its runs are held to the entries as
    // throughWorkbook changes them, while CSV has to give back each text and each NULL exactly.
    std::vector<ImportedEntry> expected = entries;
    if (!csv)
        std::transform(expected.begin(), expected.end(), expected.begin(), throughWorkbook);
    const auto back = entriesOf(target);
    EXPECT_EQ(back, expected) << describe(back);

    // New entries get keys above the highest one taken over.
    auto added = target.addEntry(QStringLiteral("新"), QStringLiteral("新"), std::nullopt);
    ASSERT_TRUE(added) << added.error().message.toStdString();
    // CSV runs end at key 30, so the next is 31 - 0 = 31; workbook runs lack that entry and end at
    // key 20, so it is 31 - 10 = 21. The gaps at 3, 8 and 14 to 19 are not filled.
    EXPECT_EQ(added->連番, 31 - (csv ? 0 : 10));

    // Imported without --keep-keys into a store that holds them, with --append, the same
    // entries come after the ones there, in the file's order.
    auto again = importEntries(target, file, {true, false, std::nullopt});
    ASSERT_TRUE(again) << again.error().message.toStdString();
    const auto appended = entriesOf(target);
    // First import, the entry added by hand, second import: 12 + 1 + 12 = 25 entries for a
    // workbook, 13 + 1 + 13 = 27 for CSV. The loop below indexes up to the last of them, so a
    // different size has to end the test here.
    ASSERT_EQ(appended.size(), 2 * expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ImportedEntry renumbered = expected[i];
        // Appended entries are numbered without gaps from the key after the added one, whatever
        // keys the file holds: in a workbook run the entries 1, 2 and 4 become 22, 23 and 24.
        renumbered.連番 = added->連番 + 1 + static_cast<std::int64_t>(i);
        EXPECT_EQ(appended[expected.size() + 1 + i], renumbered);
    }
}

INSTANTIATE_TEST_SUITE_P(
    BothFormatsAndEngines, ExchangeRoundTrip,
    ::testing::Values(RoundTrip{Engine::Local, "csv"}, RoundTrip{Engine::Local, "xlsx"},
                      RoundTrip{Engine::Server, "csv"}, RoundTrip{Engine::Server, "xlsx"}),
    [](const auto& testInfo) {
        return std::string(nameOf(testInfo.param.engine)) + "_" + testInfo.param.suffix;
    });

TEST(CsvExport, IsUtf8WithAMarkOrShiftJisAndIsRecognisedEitherWay) {
    testsupport::TestFolder folder;
    // Texts that Windows-31J holds: its NEC and IBM extensions (①, №, ㈱) among them.
    const std::vector<ImportedEntry> entries = {
        {3, text("ＰＣが起動しない"), text("電源を入れ直す\r\n①②\r\n㈱ №"), Null},
        {8, text("=\"式\""), text("ﾊﾝｶｸ"), text("")},
    };
    KnowledgeStore source = openStore(freshStore(Engine::Local, folder, QStringLiteral("a.mdb")));
    fill(source, entries);
    const QString utf8 = folder.file(QStringLiteral("utf8.csv"));
    const QString sjis = folder.file(QStringLiteral("sjis.csv"));
    ASSERT_TRUE(exportEntries(source, utf8, {}));
    ASSERT_TRUE(exportEntries(source, sjis, {CsvEncoding::ShiftJis}));

    const QByteArray marked = readFile(utf8);
    // The three mark bytes EF BB BF, then E2 84 96, which is № in UTF-8, as the heading of the
    // first column.
    EXPECT_TRUE(marked.startsWith("\xEF\xBB\xBF\xE2\x84\x96,"));
    // The stored text ="式" begins with an equals sign, which a spreadsheet would take for a
    // formula, so the file has an apostrophe in front of it; the field is quoted and its inner
    // quotes are doubled. The import below has to take the apostrophe off again.
    EXPECT_TRUE(marked.contains("\r\n8,\"'=\"\"\xE5\xBC\x8F\"\"\",")) << marked.toStdString();
    const QByteArray shiftJis = readFile(sjis);
    auto decoded = platform::decodeShiftJis(shiftJis);
    ASSERT_TRUE(decoded) << "the whole file is Shift_JIS";
    EXPECT_TRUE(decoded->startsWith(QStringLiteral("№,質問,回答,資料\r\n3,ＰＣが起動しない,")));
    const QString unmarked = folder.file(QStringLiteral("unmarked.csv"));
    // Without the three mark bytes the import has only the text itself to tell UTF-8 from
    // Shift_JIS.
    ASSERT_TRUE(writeFile(unmarked, marked.mid(3)));

    int n = 0;
    // Every file goes into a store of its own, since an import that keeps the keys is refused by a
    // store that has entries.
    for (const QString& file : {utf8, sjis, unmarked}) {
        KnowledgeStore target =
            openStore(freshStore(Engine::Local, folder, QStringLiteral("t%1.mdb").arg(++n)));
        auto taken = importEntries(target, file, {false, true, std::nullopt});
        ASSERT_TRUE(taken) << file.toStdString() << ": " << taken.error().message.toStdString();
        // Equality covers the NULL materials of entry 3 and the empty ones of entry 8, so CSV has
        // to write the two differently.
        EXPECT_EQ(entriesOf(target), entries) << file.toStdString();
    }
    KnowledgeStore told = openStore(freshStore(Engine::Local, folder, QStringLiteral("told.mdb")));
    ASSERT_TRUE(importEntries(told, sjis, {false, true, CsvEncoding::ShiftJis}));
    EXPECT_EQ(entriesOf(told), entries);
}

TEST(CsvExport, InShiftJisRefusesWhatItCannotHoldNamingEachEntryAndCharacter) {
    testsupport::TestFolder folder;
    KnowledgeStore source = openStore(freshStore(Engine::Local, folder));
    fill(source, HardEntries);
    const QString file = folder.file(QStringLiteral("old.csv"));
    ASSERT_TRUE(writeFile(file, "kept"));
    auto written = exportEntries(source, file, {CsvEncoding::ShiftJis});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, static_cast<int>(ExchangeFailure::DoesNotFit));
    const QString message = written.error().message;
    // Characters outside the 16-bit range are reported whole: 😀 is two UTF-16 units, yet the
    // message has one character and the code point U+1F600. Entry 11 has to be named for its
    // question, answer and materials alike, so the export cannot stop at the first field that does
    // not fit.
    for (const char* named : {"№ 7 の質問: 「😀」（U+1F600）", "№ 11 の質問: 「𠮷」（U+20BB7）",
                              "№ 11 の回答: 「🍣」", "№ 11 の資料: 「鷗」"})
        EXPECT_TRUE(message.contains(QString::fromUtf8(named))) << message.toStdString();
    // Entry 1 fits Shift_JIS and must not be listed. The space after the 1 keeps the search from
    // matching № 11.
    EXPECT_FALSE(message.contains(QStringLiteral("№ 1 の"))) << message.toStdString();
    EXPECT_EQ(readFile(file), QByteArray("kept")) << "the file of that name is left as it was";
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files),
              QStringList({QStringLiteral("Kwib.mdb"), QStringLiteral("old.csv")}));
}

// Entry 1 is exactly at the limit and must pass. Entry 2 has 32,767 + 2 = 32,769 units in its
// answer and entry 3 has 40,000 in its question, so both fields are checked and the message has to
// go on past the first text that is too long.
TEST(WorkbookExport, RefusesATextLongerThanACellHoldsAndLeavesTheOldFile) {
    testsupport::TestFolder folder;
    KnowledgeStore source = openStore(freshStore(Engine::Local, folder));
    // 32,767 UTF-16 units fit; one emoji more is two units too many.
    fill(source, {{1, text("ちょうど"), QString(32767, u'a'), Null},
                  {2, text("長い"), QString(32767, u'a') + QStringLiteral("😀"), Null},
                  {3, QString(40000, u'質'), text("普通"), Null}});
    const QString file = folder.file(QStringLiteral("old.xlsx"));
    ASSERT_TRUE(writeFile(file, "kept"));
    auto written = exportEntries(source, file, {});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, static_cast<int>(ExchangeFailure::DoesNotFit));
    EXPECT_TRUE(written.error().message.contains(QStringLiteral("№ 2 の回答（32769 文字）")))
        << written.error().message.toStdString();
    EXPECT_TRUE(written.error().message.contains(QStringLiteral("№ 3 の質問（40000 文字）")));
    EXPECT_FALSE(written.error().message.contains(QStringLiteral("№ 1 の")));
    EXPECT_EQ(readFile(file), QByteArray("kept"));
    // QDir::Hidden lists dot files as well, where a temporary file could otherwise go unnoticed.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({QStringLiteral("Kwib.mdb"), QStringLiteral("old.xlsx")}))
        << "nothing half-written is left beside it";
}

TEST(WorkbookExport, IsReadByOpenpyxlAsStoredWithTheHeaderInView) {
    testsupport::TestFolder folder;
    KnowledgeStore source = openStore(freshStore(Engine::Local, folder));
    fill(source, HardEntries);
    const QString file = folder.file(QStringLiteral("knowledge.xlsx"));
    ASSERT_TRUE(writeFile(file, "an older export is replaced"));
    ASSERT_TRUE(exportEntries(source, file, {}));

    // The tool prints what openpyxl finds as JSON, so the workbook is judged by a reader other
    // than the program's own import.
    const ToolRun read = workbookTool({QStringLiteral("read"), file});
    ASSERT_EQ(read.status, 0) << read.err.toStdString();
    const QJsonObject book = QJsonDocument::fromJson(read.out).object();
    EXPECT_EQ(book.value(QStringLiteral("freeze")).toString(), QStringLiteral("A2"));
    const QJsonArray rows = book.value(QStringLiteral("rows")).toArray();
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(HardEntries.size()) + 1);
    EXPECT_EQ(rows.at(0).toArray(), QJsonArray({QStringLiteral("№"), QStringLiteral("質問"),
                                                QStringLiteral("回答"), QStringLiteral("資料")}));
    // Row 0 is the header, so entry i is in row i + 1. The texts are compared with HardEntries as
    // they stand: =1+1 has to arrive without the apostrophe that CSV puts in front of such a text.
    for (std::size_t i = 0; i < HardEntries.size(); ++i) {
        const QJsonArray row = rows.at(static_cast<qsizetype>(i) + 1).toArray();
        const ImportedEntry& entry = HardEntries[i];
        // № is a number cell; every text a string cell (a formula would come back as null or
        // its formula's own text with another type), blank where it is NULL or empty.
        EXPECT_TRUE(row.at(0).isDouble());
        EXPECT_EQ(row.at(0).toInteger(), entry.連番);
        const std::optional<QString>* texts[] = {&entry.質問, &entry.回答, &entry.資料};
        for (int column = 1; column <= 3; ++column) {
            const std::optional<QString>& expected = *texts[column - 1];
            if (!expected || expected->isEmpty()) {
                EXPECT_TRUE(row.at(column).isNull()) << entry.連番 << ":" << column;
            } else {
                // toString gives an empty string for a value that is not a string, so a number or
                // null in this cell fails against the non-empty text.
                EXPECT_EQ(row.at(column).toString(), *expected) << entry.連番 << ":" << column;
            }
        }
    }
}

TEST(WorkbookImport, TakesAWorkbookThatOpenpyxlMade) {
    testsupport::TestFolder folder;
    const QString rows = folder.file(QStringLiteral("rows.json"));
    // No № column: the entries get new keys. openpyxl writes inline strings and no shared ones.
    ASSERT_TRUE(writeFile(
        rows,
        QJsonDocument(
            QJsonArray{
                QJsonArray{QStringLiteral("質問"), QStringLiteral("回答"), QStringLiteral("資料")},
                QJsonArray{QStringLiteral("一\r\n二"), QStringLiteral(" 空白 😀"), QJsonValue()},
                QJsonArray{QJsonValue(), 42, QStringLiteral("/p")},
            })
            .toJson()));
    const QString file = folder.file(QStringLiteral("made.xlsx"));
    const ToolRun made = workbookTool({QStringLiteral("write"), file, rows});
    ASSERT_EQ(made.status, 0) << made.err.toStdString();
    KnowledgeStore target = openStore(freshStore(Engine::Local, folder));
    // With default options no keys are kept, so a file without a № column is accepted and the
    // entries are numbered from 1 in the empty store. The blank question becomes an empty text,
    // the blank materials NULL, and the number 42 the text "42".
    auto taken = importEntries(target, file, {});
    ASSERT_TRUE(taken) << taken.error().message.toStdString();
    EXPECT_EQ(entriesOf(target),
              (std::vector<ImportedEntry>{{1, text("一\r\n二"), text(" 空白 😀"), Null},
                                          {2, text(""), text("42"), text("/p")}}));
}

// A workbook laid out as Excel itself writes one: the first sheet in tab order is not the
// first part, strings are shared (with rich-text runs, a phonetic guide and Excel's escape for
// a carriage return) or inline, cells come with and without references, the columns are in
// another order with an unnamed one left empty, and formatted empty rows follow the data.
TEST(WorkbookImport, ReadsExcelsOwnLayout) {
    testsupport::TestFolder folder;
    const QString main =
        QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
    const QString rel =
        QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
    QVariantMap parts;
    parts[QStringLiteral("[Content_Types].xml")] =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Types "
                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
    parts[QStringLiteral("_rels/.rels")] =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "<Relationship Id=\"rId1\" Type=\"%1/officeDocument\" "
                       "Target=\"xl/workbook.xml\"/></Relationships>")
            .arg(rel);
    // Tab order is the order of the sheet elements, so 回答集 is the one to import. Its part is found
    // through r:id rId5 in the relationships below, not through sheetId or the number in a file
    // name.
    parts[QStringLiteral("xl/workbook.xml")] =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"%1\" "
                       "xmlns:r=\"%2\"><sheets><sheet name=\"回答集\" sheetId=\"2\" r:id=\"rId5\"/>"
                       "<sheet name=\"メモ\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>")
            .arg(main, rel);
    // Both kinds of target occur: worksheets/sheet1.xml counts from xl/, the folder of
    // workbook.xml, while /xl/worksheets/sheet2.xml counts from the root of the package.
    parts[QStringLiteral("xl/_rels/workbook.xml.rels")] =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Type=\"%1/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
            "<Relationship Id=\"rId5\" Type=\"%1/worksheet\" Target=\"/xl/worksheets/sheet2.xml\"/>"
            "<Relationship Id=\"rId7\" Type=\"%1/sharedStrings\" Target=\"sharedStrings.xml\"/>"
            "</Relationships>")
            .arg(rel);
    // Cells refer to these by position from 0: 0 回答, 1 資料, 2 質問, 3 the two runs joined as 太字 と普通,
    // 4 印刷 without its reading インサツ, and 5 with _x000D_ turned into a carriage return, so that its
    // line break is CR LF.
    parts[QStringLiteral("xl/sharedStrings.xml")] =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"%1\" count=\"6\" "
            "uniqueCount=\"6\">"
            "<si><t>回答</t></si><si><t>資料</t></si><si><t>質問</t></si>"
            "<si><r><rPr><b/></rPr><t>太字</t></r><r><t xml:space=\"preserve\"> と普通</t></r></si>"
            "<si><t>印刷</t><rPh sb=\"0\" eb=\"2\"><t>インサツ</t></rPh><phoneticPr "
            "fontId=\"1\"/></si>"
            "<si><t>一行目_x000D_\n二行目</t></si></sst>")
            .arg(main);
    // The second tab. It has only the one cell メモ, so an import that took sheet1.xml would find
    // neither a question nor an answer column.
    parts[QStringLiteral("xl/worksheets/sheet1.xml")] =
        QStringLiteral(
            "<worksheet xmlns=\"%1\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\">"
            "<is><t>メモ</t></is></c></row></sheetData></worksheet>")
            .arg(main);
    // Header: A answer, B materials, C unnamed, D question. Row 2 lacks B, so its materials are
    // NULL. The row after it has no references, so its cells count from the left: A is string 5, B
    // the two inline runs joined to C:\資料\a.txt, C blank, D インライン. In row 5 the number 3.5 becomes
    // that text and the boolean 1 becomes TRUE. Row 4 is missing and rows 6, 7 and 1000 have no
    // values, so none of them makes an entry.
    parts[QStringLiteral("xl/worksheets/sheet2.xml")] =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"%1\"><sheetData>"
            "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
            "<c r=\"C1\" s=\"2\"/><c r=\"D1\" t=\"s\"><v>2</v></c></row>"
            "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>3</v></c><c r=\"D2\" t=\"s\"><v>4</v></c></row>"
            "<row><c t=\"s\"><v>5</v></c><c "
            "t=\"inlineStr\"><is><r><t>C:\\資料</t></r><r><t>\\a.txt</t></r></is></c>"
            "<c s=\"1\"/><c t=\"inlineStr\"><is><t>インライン</t></is></c></row>"
            "<row r=\"5\"><c r=\"A5\"><v>3.5</v></c><c r=\"D5\" t=\"b\"><v>1</v></c></row>"
            "<row r=\"6\" ht=\"20\" customHeight=\"1\"><c r=\"A6\" s=\"1\"/><c r=\"D6\" "
            "s=\"1\"/></row>"
            "<row r=\"7\"/><row r=\"1000\"><c r=\"B1000\" s=\"3\"/></row>"
            "</sheetData></worksheet>")
            .arg(main);
    const QString file = folder.file(QStringLiteral("excel.xlsx"));
    packWorkbook(file, parts, folder);

    KnowledgeStore target = openStore(freshStore(Engine::Local, folder));
    auto taken = importEntries(target, file, {});
    ASSERT_TRUE(taken) << taken.error().message.toStdString();
    const auto entries = entriesOf(target);
    EXPECT_EQ(entries,
              (std::vector<ImportedEntry>{
                  {1, text("印刷"), text("太字 と普通"), Null},
                  {2, text("インライン"), text("一行目\r\n二行目"), text("C:\\資料\\a.txt")},
                  {3, text("TRUE"), text("3.5"), Null},
              }))
        << describe(entries);
}

} // namespace
