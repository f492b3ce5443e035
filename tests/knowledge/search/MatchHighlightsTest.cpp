/*
 * Checks which characters of an entry get marked for a search's keywords, and how places in the
 * stored text become places in the shown text. The table test builds an entry and a search input
 * from each case, asks keywordHighlights for the spans of question and answer, and cuts those
 * spans out of the shown text, so cases can state plain strings instead of offsets. The last test
 * checks the conversion of offsets by itself. The cases share no state and can stand in any order.
 */
#include "knowledge/search/MatchHighlights.h"

#include "knowledge/EntryText.h"

#include <QStringList>
#include <array>
#include <gtest/gtest.h>

using namespace knowledge;

namespace {

// What a box shows marked, in order, as the marked texts themselves.
QStringList marked(const QString& stored, const std::vector<TextSpan>& spans) {
    // Spans count in the shown text, where a CR LF is one character. In "一行目\r\n二行目" the 二 is at 5
    // as stored but at 4 as shown, so cutting from the stored text would be off by one for each
    // earlier line break.
    const QString shown = toShownLineBreaks(stored);
    QStringList texts;
    for (const TextSpan& span : spans)
        texts << shown.mid(span.start, span.length);
    return texts;
}

struct Case {
    const char16_t* question;
    const char16_t* answer;
    // Boxes that a case leaves out are null pointers, which the test turns into empty keywords.
    std::array<const char16_t*, 3> keywords;
    SearchMatching matching;
    // Listed in the order of the text, not of the keywords: the boxes "pc" and "野" give 野 before
    // PC.
    QStringList questionMarked;
    QStringList answerMarked;
    const char* why;
};

} // namespace

TEST(MatchHighlights, MarkTheOriginalCharactersEachKeywordMatched) {
    const auto F = SearchMatching::Folded;
    const auto E = SearchMatching::Exact;
    const Case cases[] = {
        {u"ﾌﾟﾘﾝﾀｰが動かない",
         u"プリンターの電源を入れ直す",
         {u"ぷりんたー"},
         F,
         {QStringLiteral("ﾌﾟﾘﾝﾀｰ")},
         {QStringLiteral("プリンター")},
         "half-width kana with sound marks and full-width katakana"},
        {u"ｶﾞｲﾄﾞを開く",
         u"",
         {u"ガイド"},
         F,
         {QStringLiteral("ｶﾞｲﾄﾞ")},
         {},
         "voiced marks inside the word"},
        {u"㈱山田商事の請求書",
         u"",
         {u"（株）"},
         F,
         {QStringLiteral("㈱")},
         {},
         "a compatibility form is marked whole"},
        {u"㈱山田商事の請求書",
         u"",
         {u"株)山"},
         F,
         {QStringLiteral("㈱山")},
         {},
         "a keyword that takes part of it takes it whole"},
        {u"か\u3099めん",
         u"cafe\u0301で",
         {u"がめん", u"CAFÉ"},
         F,
         {QStringLiteral("か\u3099めん")},
         {QStringLiteral("cafe\u0301")},
         "combining sound marks and accents"},
        {u"一行目\r\n二行目",
         u"手順\r\n１\r\n２\r\n再起動",
         {u"二行", u"再起動"},
         F,
         {QStringLiteral("二行")},
         {QStringLiteral("再起動")},
         "CR LF is one character fewer in the box"},
        {u"一行目\r\n二行目",
         u"",
         {u"目__二"},
         F,
         {QStringLiteral("目\n二")},
         {},
         "the two \"_\" that took the CR and the LF"},
        {u"電源を切ってから入れる",
         u"",
         {u"電源%入れ"},
         F,
         {QStringLiteral("電源を切ってから入れ")},
         {},
         "\"%\" marks the text its match covered"},
        {u"電源と電池",
         u"",
         {u"電_"},
         F,
         {QStringLiteral("電源"), QStringLiteral("電池")},
         {},
         "\"_\" takes one character, every place"},
        {u"電源と電池", u"", {u"_池"}, F, {QStringLiteral("電池")}, {}, "a leading \"_\""},
        {u"印刷できない",
         u"",
         {u"%印刷%"},
         F,
         {QStringLiteral("印刷")},
         {},
         "\"%\" at the ends covers nothing"},
        {u"印刷できない", u"", {u"%"}, F, {}, {}, "wildcards alone mark nothing"},
        {u"プリンターとプリンター",
         u"プリンター",
         {u"プリンター", u"  "},
         F,
         {QStringLiteral("プリンター"), QStringLiteral("プリンター")},
         {QStringLiteral("プリンター")},
         "every place in both boxes; a blank box adds nothing"},
        {u"ネットワークのプリンター",
         u"再起動する",
         {u"ター%再"},
         F,
         {QStringLiteral("ター")},
         {QStringLiteral("再")},
         "a match from the question into the answer"},
        {u"𠮷野家のPC",
         u"",
         {u"pc", u"野"},
         F,
         {QStringLiteral("野"), QStringLiteral("PC")},
         {},
         "after a character outside the BMP"},
        {u"プリンターとpcとPCとＰＣ",
         u"",
         {u"ぷりんたー", u"pc"},
         E,
         {QStringLiteral("pc"), QStringLiteral("PC")},
         {},
         "exact: only ASCII case is ignored"},
        {u"エラー E-0427 と 0x80070005",
         u"",
         {u"e-0427", u"0X8007"},
         E,
         {QStringLiteral("E-0427"), QStringLiteral("0x8007")},
         {},
         "exact error codes"},
    };
    for (const Case& c : cases) {
        Entry entry;
        entry.質問 = QString::fromUtf16(c.question);
        entry.回答 = QString::fromUtf16(c.answer);
        SearchInput input;
        for (std::size_t i = 0; i < 3; ++i)
            input.keywords[i] = c.keywords[i] ? QString::fromUtf16(c.keywords[i]) : QString();
        // Question and answer are searched together but marked apart: "ター%再" matches across both
        // and leaves one span in each, without the blank that joins them.
        const EntryHighlights found = keywordHighlights(input, entry, c.matching);
        EXPECT_EQ(marked(entry.質問, found.質問), c.questionMarked) << c.why;
        EXPECT_EQ(marked(entry.回答, found.回答), c.answerMarked) << c.why;
    }
}

TEST(MatchHighlights, ShownOffsetsCountACrLfAsOneCharacter) {
    // As stored, c is at 4 and the second CR at 6; as shown, they are at 3 and 5. The arguments
    // are a start and an end in the stored text, the result a start and a length in the shown one,
    // so (4, 6) for "cd" gives {3, 2}.
    const ShownOffsets offsets(QStringLiteral("ab\r\ncd\r\n"));
    EXPECT_EQ(offsets.span(4, 6), (TextSpan{3, 2}));
    // The shown break is counted with its LF, so a span of the CR alone has length 0.
    EXPECT_EQ(offsets.span(2, 3), (TextSpan{2, 0})) << "the CR alone";
    EXPECT_EQ(offsets.span(1, 5), (TextSpan{1, 3}));
    // The end 99 is cut to 8, the stored length, which leaves the last CR LF as one character;
    // below, a negative start is cut to 0.
    EXPECT_EQ(offsets.span(6, 99), (TextSpan{5, 1})) << "cut to the text";
    EXPECT_EQ(offsets.span(-3, 1), (TextSpan{0, 1}));
}
