// Every file the import refuses leaves the knowledge base as it was, on either engine, and the
// message says which record (and for CSV which line) stopped it.
#include "ExchangeFixture.h"
#include "knowledge/exchange/EntryExport.h"
#include "knowledge/exchange/EntryFileImport.h"
#include "platform/text/TextCodec.h"

using namespace knowledge;
using namespace exchangetest;

namespace {

// Encodes a literal written in UTF-8. The lossy encoder loses nothing here, as the characters the
// table passes to it all exist in Shift_JIS.
QByteArray sjis(const char* utf8) {
    return platform::encodeShiftJisLossy(QString::fromUtf8(utf8));
}

struct Refusal {
    const char* name;
    const char* file; // its name decides the format
    QByteArray bytes; // what it holds; empty: a workbook openpyxl makes of `rows`
    const char* rows; // JSON rows for openpyxl
    // In order: append, keep the keys, encoding. A {} in third place tells no encoding, so the
    // import has to recognise it from the bytes.
    ImportOptions options;
    // True for the cases that keep keys and expect something other than StoreNotEmpty, which is
    // the answer such an import gets from a store with an entry.
    bool emptyStore; // the import goes to an empty store rather than one with an entry
    ExchangeFailure failure;
    const char* told; // a part of the message
};

const Refusal Refusals[] = {
    {"BrokenQuote",
     "a.csv",
     "質問,回答\r\n\"q\r\nq\",a\r\nbad\"quote,x\r\n",
     nullptr,
     {true, false, {}},
     false,
     ExchangeFailure::BadRecord,
     "記録 3（4 行目から）: 引用符"},
    {"UnclosedQuote",
     "a.csv",
     "質問,回答\r\nq,a\r\nq,\"never closed\r\nx\r\n",
     nullptr,
     {true, false, {}},
     false,
     ExchangeFailure::BadRecord,
     "記録 3（3 行目から）"},
    {"MarkedUtf8ThatIsNot",
     "a.csv",
     "\xEF\xBB\xBF質問,回答\r\nq,a\r\nq,\x82\xA0\r\n",
     nullptr,
     {true, false, {}},
     false,
     ExchangeFailure::BadRecord,
     "記録 3（3 行目から）: 2 列目が UTF-8 として読めません"},
    {"ShiftJisThatIsNot",
     "a.csv",
     sjis("質問,回答\r\nq,a\r\n") + "q,\xFF\xFF\r\n",
     nullptr,
     {true, false, {}},
     false,
     ExchangeFailure::BadRecord,
     "記録 3（3 行目から）: 2 列目が Shift_JIS として読めません"},
    {"ToldUtf8ButShiftJis",
     "a.csv",
     sjis("質問,回答\r\nはい,いいえ\r\n"),
     nullptr,
     {true, false, CsvEncoding::Utf8},
     false,
     ExchangeFailure::BadRecord,
     "記録 1（1 行目から）: 1 列目が UTF-8 として読めません"},
    {"NoHeader",
     "a.csv",
     "question,answer\r\nq,a\r\n",
     nullptr,
     {true, false, {}},
     false,
     ExchangeFailure::BadHeader,
     "「№,質問,回答,資料」"},
    {"NoAnswerColumn",
     "a.csv",
     "№,質問,資料\r\n1,q,m\r\n",
     nullptr,
     {true, false, {}},
     false,
     ExchangeFailure::BadHeader,
     "質問と回答の列がありません"},
    {"RepeatedColumn",
     "a.csv",
     "質問,回答,質問\r\n",
     nullptr,
     {true, false, {}},
     false,
     ExchangeFailure::BadHeader,
     "列 「質問」 が二度あります"},
    {"EmptyFile",
     "a.csv",
     "",
     nullptr,
     {true, false, {}},
     false,
     ExchangeFailure::BadHeader,
     "ファイルが空です"},
    {"MoreFieldsThanColumns",
     "a.csv",
     "質問,回答\r\nq,a\r\nq,a,extra\r\n",
     nullptr,
     {true, false, {}},
     false,
     ExchangeFailure::BadRecord,
     "記録 3（3 行目から）: 値が 3 個"},
    {"ValueUnderNoName",
     "a.csv",
     "質問,回答,\r\nq,a,\r\nq,a,x\r\n",
     nullptr,
     {true, false, {}},
     false,
     ExchangeFailure::BadRecord,
     "記録 3（3 行目から）: 見出しのない 3 列目"},
    {"RepeatedKey",
     "a.csv",
     "№,質問,回答\r\n5,a,b\r\n3,c,d\r\n5,e,f\r\n",
     nullptr,
     {false, true, {}},
     true,
     ExchangeFailure::BadRecord,
     "記録 4（4 行目から）: № 5 は前の記録にもあります"},
    {"RepeatedKeyInOneBatch",
     "a.csv",
     "№,質問,回答\r\n7,a,b\r\n7,c,d\r\n",
     nullptr,
     {false, true, {}},
     true,
     ExchangeFailure::BadRecord,
     "記録 3（3 行目から）: № 7"},
    {"KeyNotANumber",
     "a.csv",
     "№,質問,回答\r\n1,a,b\r\n2.5,c,d\r\n",
     nullptr,
     {false, true, {}},
     true,
     ExchangeFailure::BadRecord,
     "記録 3（3 行目から）: №「2.5」"},
    {"KeysWithoutTheirColumn",
     "a.csv",
     "質問,回答\r\nq,a\r\n",
     nullptr,
     {false, true, {}},
     true,
     ExchangeFailure::BadHeader,
     "№ の列が要ります"},
    {"KeysIntoAStoreWithEntries",
     "a.csv",
     "№,質問,回答\r\n1,q,a\r\n",
     nullptr,
     {true, true, {}},
     false,
     ExchangeFailure::StoreNotEmpty,
     "--keep-keys"},
    {"StoreWithEntriesWithoutAppend",
     "a.csv",
     "質問,回答\r\nq,a\r\n",
     nullptr,
     {false, false, {}},
     false,
     ExchangeFailure::StoreNotEmpty,
     "--append"},
    {"CsvThatIsAZip",
     "a.csv",
     "PK\x03\x04rest of an archive",
     nullptr,
     {true, false, {}},
     false,
     ExchangeFailure::CannotRead,
     "ZIP"},
    {"WorkbookThatIsText",
     "a.xlsx",
     "質問,回答\r\n",
     nullptr,
     {true, false, {}},
     false,
     ExchangeFailure::CannotRead,
     "ZIP"},
    {"WorkbookWithAFormula",
     "a.xlsx",
     {},
     R"([["質問","回答"],["q","a"],["q","=1+2"]])",
     {true, false, {}},
     false,
     ExchangeFailure::BadRecord,
     "記録 3（シートの 3 行目）: セル B3 は数式です"},
    {"WorkbookWithTheEncodingOption",
     "a.xlsx",
     {},
     R"([["質問","回答"]])",
     {true, false, CsvEncoding::Utf8},
     false,
     ExchangeFailure::Usage,
     "--encoding"},
    {"MissingFile",
     "missing.csv",
     "-",
     nullptr,
     {true, false, {}},
     false,
     ExchangeFailure::CannotRead,
     "開けません"},
    {"AnotherKindOfFile",
     "a.txt",
     "質問,回答\r\n",
     nullptr,
     {true, false, {}},
     false,
     ExchangeFailure::Usage,
     ".csv か .xlsx"},
};

// Only the engine is a parameter. The cases run in a loop inside one test, so both stores are made
// once per engine and go through the refusals in turn.
class ImportRefusal : public ::testing::TestWithParam<Engine> {};

TEST_P(ImportRefusal, LeavesTheStoreAsItWasAndSaysWhere) {
    testsupport::TestFolder folder;
    const std::vector<ImportedEntry> before = {
        {4, QStringLiteral("既存"), QStringLiteral("そのまま"), std::nullopt}};
    KnowledgeStore held = openStore(freshStore(GetParam(), folder, QStringLiteral("held.mdb")));
    fill(held, before);
    KnowledgeStore empty = openStore(freshStore(GetParam(), folder, QStringLiteral("empty.mdb")));

    for (const Refusal& refusal : Refusals) {
        SCOPED_TRACE(refusal.name);
        // The case name goes in front, as in BrokenQuote_a.csv, which keeps the files of different
        // cases apart in one folder; the ending, which decides the format, stays last.
        const QString file = folder.file(QString::fromUtf8(refusal.name) + QLatin1Char('_') +
                                         QString::fromUtf8(refusal.file));
        // Decided by rows, not by empty bytes: EmptyFile has empty bytes and no rows, and gets a
        // real file of zero length. Bytes of "-" write no file, so that MissingFile names one that
        // is not there.
        if (refusal.rows != nullptr) {
            const QString rows = folder.file(QStringLiteral("rows.json"));
            ASSERT_TRUE(writeFile(rows, refusal.rows));
            const ToolRun made = workbookTool({QStringLiteral("write"), file, rows});
            ASSERT_EQ(made.status, 0) << made.err.toStdString();
        } else if (refusal.bytes != "-") {
            ASSERT_TRUE(writeFile(file, refusal.bytes));
        }
        KnowledgeStore& store = refusal.emptyStore ? empty : held;
        auto taken = importEntries(store, file, refusal.options);
        // An import that succeeds ends the test here, as there is no error to look at and the
        // store has changed for the cases after it.
        ASSERT_FALSE(taken);
        EXPECT_EQ(taken.error().code, static_cast<int>(refusal.failure))
            << taken.error().message.toStdString();
        EXPECT_TRUE(taken.error().message.contains(QString::fromUtf8(refusal.told)))
            << taken.error().message.toStdString();
        // Compared after each case, so that the trace puts a leftover under the case that caused
        // it and not under a later one.
        EXPECT_EQ(entriesOf(store), refusal.emptyStore ? std::vector<ImportedEntry>() : before);
    }
    // Both stores still take entries: nothing was left half-done.
    auto added = empty.addEntry(QStringLiteral("後で"), QStringLiteral("追加"), std::nullopt);
    ASSERT_TRUE(added) << added.error().message.toStdString();
    // RepeatedKey and RepeatedKeyInOneBatch offered this store the keys 5, 3 and 7 before they
    // failed. Had the refused records moved the numbering on, the key here would be higher than 1.
    EXPECT_EQ(added->連番, 1) << "keys refused are not handed out";
}

INSTANTIATE_TEST_SUITE_P(BothEngines, ImportRefusal,
                         ::testing::Values(Engine::Local, Engine::Server),
                         [](const auto& testInfo) { return std::string(nameOf(testInfo.param)); });

} // namespace
