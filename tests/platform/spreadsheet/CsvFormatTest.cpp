// The CSV format as bytes: quoting, the formula guard, splitting records at any piece boundary,
// and the UTF-8 check that tells UTF-8 files from Shift_JIS ones.
#include "platform/spreadsheet/CsvFormat.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

struct FieldCase {
    const char* text;
    const char* field;
};

// The fields as Excel and RFC 4180 spell them; an empty text is quoted, as a NULL is nothing.
const FieldCase FieldCases[] = {
    {"plain", "plain"},
    {"", "\"\""},
    {"a,b", "\"a,b\""},
    {"say \"hi\"", "\"say \"\"hi\"\"\""},
    {"line\r\nline", "\"line\r\nline\""},
    {"line\nline", "\"line\nline\""},
    {"=1+1", "'=1+1"},
    {"+81", "'+81"},
    {"-x", "'-x"},
    {"@SUM(A1)", "'@SUM(A1)"},
    {"\tx", "'\tx"},
    {"\r\nfirst line empty", "\"'\r\nfirst line empty\""},
    {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
    {"'=kept", "''=kept"},
    {"''", "'''"},
    {"'plain", "'plain"},
    {"a=b", "a=b"},
    {"\xE2\x91\xA0 step", "\xE2\x91\xA0 step"},
};

TEST(CsvFields, AreQuotedGuardedAndReadBackAsTheyWere) {
    for (const FieldCase& c : FieldCases) {
        QByteArray record;
        appendCsvText(record, c.text);
        EXPECT_EQ(record, QByteArray(c.field)) << c.text;

        // The parser undoes the quoting, unguarding the apostrophe.
        CsvParser parser;
        QByteArray read;
        bool quoted = false;
        const auto onRecord = [&](const CsvRecord& r) {
            EXPECT_EQ(r.fields.size(), 1u) << c.text;
            read = QByteArray::fromStdString(r.fields.front().bytes);
            quoted = r.fields.front().quoted;
            return true;
        };
        ASSERT_TRUE(parser.feed(record + "\r\n", onRecord)) << c.text;
        ASSERT_TRUE(parser.finish(onRecord));
        EXPECT_EQ(unguardedFromFormula(read).toByteArray(), QByteArray(c.text)) << c.text;
        if (*c.text == '\0') {
            EXPECT_TRUE(quoted) << "the empty text is told from a NULL";
        }
    }
}

// Every record of `bytes` as fields ("<null>" for an unquoted empty one) with its line, the
// bytes fed in pieces of `piece` bytes.
std::vector<std::pair<std::int64_t, std::vector<std::string>>>
records(const QByteArray& bytes, qsizetype piece, Status* status = nullptr) {
    std::vector<std::pair<std::int64_t, std::vector<std::string>>> out;
    CsvParser parser;
    const auto onRecord = [&](const CsvRecord& record) {
        std::vector<std::string> fields;
        for (const CsvField& field : record.fields)
            fields.push_back(!field.quoted && field.bytes.empty() ? "<null>" : field.bytes);
        out.emplace_back(record.line, fields);
        return true;
    };
    Status done = success();
    for (qsizetype at = 0; at < bytes.size() && done; at += piece)
        done = parser.feed(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)),
                           onRecord);
    if (done)
        done = parser.finish(onRecord);
    if (status != nullptr)
        *status = done;
    else
        EXPECT_TRUE(done) << done.error().message.toStdString();
    return out;
}

TEST(CsvParser, SplitsRecordsWithTheirLinesWhereverThePiecesEnd) {
    const QByteArray file = "a,\"b\r\nb\",\r\n"          // line 1-2, a multi-line field
                            "\"\",x\n"                   // line 3, LF alone
                            "y,\"q\"\"q\"\rz,\"\r\"\r\n" // line 4 ends with a lone CR; 5-6
                            "\r\n"                       // line 7: a blank line is one NULL
                            "last,no break";             // line 8, no line break at the end
    const std::vector<std::pair<std::int64_t, std::vector<std::string>>> expected = {
        {1, {"a", "b\r\nb", "<null>"}},
        {3, {"", "x"}},
        {4, {"y", "q\"q"}},
        {5, {"z", "\r"}},
        {7, {"<null>"}},
        {8, {"last", "no break"}},
    };
    for (const qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(3), file.size()})
        EXPECT_EQ(records(file, piece), expected) << "pieces of " << piece;
    EXPECT_TRUE(records("a\r\n", 1).size() == 1) << "no empty record after the last line break";
}

TEST(CsvParser, NamesTheRecordAndLineOfABrokenQuote) {
    const struct {
        const char* file;
        CsvFailure failure;
        const char* where;
    } cases[] = {
        {"h\r\nok\r\nab\"c\r\n", CsvFailure::BrokenQuote, "記録 3（3 行目から）"},
        {"h\r\n\"x\ny\",\"ab\"c\r\n", CsvFailure::BrokenQuote, "記録 2（2 行目から）"},
        {"h\r\n1\r\n\"open\r\nnever closed\r\n", CsvFailure::OpenQuote, "記録 3（3 行目から）"},
    };
    for (const auto& c : cases) {
        for (const qsizetype piece : {qsizetype(1), qsizetype(1024)}) {
            Status status = success();
            records(c.file, piece, &status);
            ASSERT_FALSE(status) << c.file;
            EXPECT_EQ(status.error().code, static_cast<int>(c.failure)) << c.file;
            EXPECT_TRUE(status.error().message.startsWith(QString::fromUtf8(c.where)))
                << status.error().message.toStdString();
        }
    }
}

TEST(Utf8Check, TakesRfc3629Utf8AndNothingElseAcrossPieces) {
    const struct {
        const char* bytes;
        bool valid;
    } cases[] = {
        {"plain ascii, long enough for the eight-byte steps", true},
        {"\xE2\x84\x96\xE8\xB3\xAA\xE5\x95\x8F", true}, // №質問
        {"\xF0\x9F\x98\x80", true},                     // an emoji
        {"\xEF\xBD\xB6\xEF\xBE\x9E", true},             // ｶﾞ
        {"\x82\xA0", false},                            // あ in Shift_JIS
        {"\x8E\xBF\x96\xE2", false},                    // 質問 in Shift_JIS
        {"\xC0\xAF", false},                            // an overlong "/"
        {"\xE0\x80\xAF", false},                        // an overlong "/" in three bytes
        {"\xED\xA0\x80", false},                        // a surrogate
        {"\xF4\x90\x80\x80", false},                    // above U+10FFFF
        {"\xE3\x81", false},                            // a character cut off at the end
    };
    for (const auto& c : cases) {
        const QByteArray bytes(c.bytes);
        for (qsizetype piece = 1; piece <= bytes.size(); ++piece) {
            Utf8Check check;
            for (qsizetype at = 0; at < bytes.size(); at += piece)
                check.add(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
            EXPECT_EQ(check.valid(), c.valid) << c.bytes << " in pieces of " << piece;
        }
    }
}

} // namespace
