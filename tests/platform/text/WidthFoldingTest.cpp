/*
 * Feeds toHalfWidth a table of texts and compares each result exactly, covering characters that
 * change, those that must stay and mixtures of both.
 */
#include "platform/text/WidthFolding.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(WidthFolding, FoldsLettersDigitsSymbolsAndKatakanaButNotKanjiOrHiragana) {
    // The result can be longer than the input: a voiced kana such as "ガ" becomes two characters,
    // "ｶﾞ", so the row of 11 such kana gives 22.
    const struct {
        QString input;
        QString expected;
    } cases[] = {
        {QStringLiteral("サポート担当様"), QStringLiteral("ｻﾎﾟｰﾄ担当様")},
        {QStringLiteral("ＳＵＰＰＯＲＴ＠ｅｘａｍｐｌｅ．ｃｏ．ｊｐ"),
         QStringLiteral("SUPPORT@example.co.jp")},
        {QStringLiteral("０１２３４５６７８９"), QStringLiteral("0123456789")},
        {QStringLiteral("　！＂＃＄％＆＇（）＊＋，－．／：；＜＝＞？［＼］＾＿｀｛｜｝～"),
         QStringLiteral(" !\"#$%&'()*+,-./:;<=>?[\\]^_`{|}~")},
        {QStringLiteral("ガギグゲゴパピプペポヴ"), QStringLiteral("ｶﾞｷﾞｸﾞｹﾞｺﾞﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟｳﾞ")},
        {QStringLiteral("、。「」・ー゛゜"), QStringLiteral("､｡｢｣･ｰﾞﾟ")},
        {QStringLiteral("ひらがなとカタカナと漢字"), QStringLiteral("ひらがなとｶﾀｶﾅと漢字")},
        // No half-width forms exist for these; they stay.
        {QStringLiteral("ヰヱヵヶ"), QStringLiteral("ヰヱヵヶ")},
        {QStringLiteral("ｱｲｳ abc 123"), QStringLiteral("ｱｲｳ abc 123")},
        {QStringLiteral("名前<ｓｕｐｐｏｒｔ＠ｅｘａｍｐｌｅ．ｃｏｍ>\t>X-Priority: 1"),
         QStringLiteral("名前<support@example.com>\t>X-Priority: 1")},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        auto folded = toHalfWidth(c.input);
        // A failed conversion has no value to compare, so it ends the test; a wrong value lets the
        // remaining cases run.
        ASSERT_TRUE(folded) << folded.error().message.toStdString();
        EXPECT_EQ(folded.value(), c.expected) << c.input.toStdString();
    }
}
