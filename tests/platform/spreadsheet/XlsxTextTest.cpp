// Excel's "_xHHHH_" escapes and its count of a cell's characters.
#include "platform/spreadsheet/XlsxText.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(XlsxText, EscapesLookalikesSoThatEveryTextReadsBackAsItWas) {
    const struct {
        const char* text;
        const char* written; // what goes to the writer, which escapes control characters itself
    } cases[] = {
        {"plain", "plain"},
        {"_x0041_", "_x005F_x0041_"},
        {"a_x000d_b", "a_x005F_x000d_b"},
        {"_x005F_x0041_", "_x005F_x005F_x005F_x0041_"},
        {"_x12_ _xGHIJ_ _x", "_x12_ _xGHIJ_ _x"},
    };
    for (const auto& c : cases) {
        const QByteArray written = escapedForXlsx(c.text);
        EXPECT_EQ(written, QByteArray(c.written)) << c.text;
        EXPECT_EQ(unescapedFromXlsx(QString::fromUtf8(written)), QString::fromUtf8(c.text))
            << c.text;
    }
    // What the writer makes of a carriage return, and what Excel itself writes for a tab.
    EXPECT_EQ(unescapedFromXlsx(u"a_x000D_\nb_x0009_"), QStringLiteral("a\r\nb\t"));
}

TEST(XlsxText, CountsCharactersInUtf16UnitsAsExcelDoes) {
    EXPECT_EQ(utf16Length(""), 0);
    EXPECT_EQ(utf16Length("abc"), 3);
    EXPECT_EQ(utf16Length("\xE2\x91\xA0\xEF\xBD\xB6"), 2); // ① ｶ
    EXPECT_EQ(utf16Length("\xF0\x9F\x98\x80"
                          "a"),
              3); // an emoji takes two
    EXPECT_EQ(utf16Length(QString(40000, u'あ').toUtf8()), 40000);
}
