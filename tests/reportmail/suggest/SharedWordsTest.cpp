/*
 * Runs sharedWords over a table of report and stored texts and compares the stretches it marks
 * with the words expected. The matching mode of a row decides whether full and half width forms
 * count as equal, and the row's reason is printed when it fails.
 */
#include "reportmail/suggest/SharedWords.h"

#include "knowledge/EntryText.h"

#include <QStringList>
#include <gtest/gtest.h>

using knowledge::SearchMatching;

TEST(SharedWords, MarkTheEntrysWordsThatTheReportHoldsToo) {
    struct Case {
        const char16_t* report;
        const char16_t* stored;
        SearchMatching matching;
        // The words as the stored text spells them, in its order: in the E-0427 row エラー comes
        // first in the report, yet ｴﾗｰ is expected second and in half width.
        QStringList marked;
        const char* why;
    };
    const auto F = SearchMatching::Folded;
    const Case cases[] = {
        {u"ﾌﾟﾘﾝﾀｰが印刷できません",
         u"プリンターで印刷できない",
         F,
         {QStringLiteral("プリンター"), QStringLiteral("印刷でき")},
         "folded forms, and a run as long as its pairs stand in the report"},
        {u"お疲れ様です。経理部の佐藤です。画面が固まります",
         u"画面が固まるときは再起動します。",
         F,
         {QStringLiteral("画面が固ま")},
         "a hiragana run alone (です, します) is no word"},
        {u"エラー E-0427 が出る",
         u"E-0427: 接続できません\r\nｴﾗｰ番号",
         F,
         {QStringLiteral("E-0427"), QStringLiteral("ｴﾗｰ")},
         "an error code as typed; CR LF"},
        {u"「容量」が足りない",
         u"ディスク容量。",
         F,
         {QStringLiteral("容量")},
         "punctuation at the ends is left out"},
        {u"パスワード",
         u"ﾊﾟｽﾜｰﾄﾞの期限",
         SearchMatching::Exact,
         {},
         "exact matching folds no widths"},
        {u"㈱山田",
         u"（株）山田商事",
         F,
         {QStringLiteral("株）山田")},
         "compatibility forms; the parenthesis before is punctuation"},
        {u"印 刷", u"印刷", F, {}, "a blank between two characters joins nothing"},
        {u"", u"印刷", F, {}, "an empty report"},
    };
    for (const Case& c : cases) {
        const QString stored = QString::fromUtf16(c.stored);
        // sharedWords gets the stored text itself, but its spans are positions in the text with
        // shown line breaks, so the words are cut out of that form.
        const QString shown = knowledge::toShownLineBreaks(stored);
        QStringList marked;
        for (const knowledge::TextSpan& span :
             reportmail::sharedWords(QString::fromUtf16(c.report), stored, c.matching))
            marked << shown.mid(span.start, span.length);
        EXPECT_EQ(marked, c.marked) << c.why;
    }
}
