/*
 * Checks a folded text that can lead each stretch of itself back to the original characters it was
 * made from. Offsets into the folded text count UTF-8 bytes, while the ranges that come back count
 * UTF-16 units of the original QString, so the tests mix half-width kana, combining marks and
 * surrogate pairs, where the two drift apart. A helper finds a piece of folded text by its bytes
 * and cuts the matching original out.
 */
#include "platform/text/FoldingOrigins.h"

#include "platform/text/SearchFolding.h"
#include "support/FoldingCases.h"

#include <gtest/gtest.h>

using platform::FoldedWithOrigins;

namespace {

// The original characters that the folded form of `part` (the `nth` time it occurs) came from.
QString originOf(const QString& original, const FoldedWithOrigins& folded, const char* part,
                 std::size_t nth = 0) {
    std::size_t at = folded.utf8().find(part);
    // Stepping one byte may land inside a character, but a UTF-8 part cannot match from there, so
    // no false hit is counted.
    for (std::size_t i = 0; i < nth && at != std::string::npos; ++i)
        at = folded.utf8().find(part, at + 1);
    // A marker text instead of a range makes the comparison fail with the missing part named.
    if (at == std::string::npos)
        return QStringLiteral("<not folded to %1>").arg(QString::fromUtf8(part));
    const auto [begin, end] = folded.originalRange(at, at + std::string_view(part).size());
    // The range is half-open: its end is one past the last unit.
    return original.mid(begin, end - begin);
}

} // namespace

TEST(FoldingOrigins, FoldsAsTheSearchFoldsTheWholeText) {
    for (const auto& c : testsupport::FoldingCases) {
        const QString input = QString::fromUtf16(c.input);
        EXPECT_EQ(FoldedWithOrigins::foldForSearch(input).utf8(),
                  platform::foldForSearch(input).toStdString())
            << c.why;
    }
}

TEST(FoldingOrigins, EachFoldedCharacterPointsAtTheCharactersItCameFrom) {
    struct Case {
        const char16_t* original;
        const char* folded;   // a part of the folded text
        const char16_t* from; // what it came from
        const char* why;
    };
    const Case cases[] = {
        {u"ﾌﾟﾘﾝﾀｰ", "ぷ", u"ﾌﾟ", "a half-width kana with its sound mark is one unit"},
        {u"ﾌﾟﾘﾝﾀｰ", "り", u"ﾘ", "the kana after it is its own"},
        {u"ﾌﾟﾘﾝﾀｰ", "ー", u"ｰ", "the half-width prolonged sound mark"},
        {u"ｶﾞｲﾄﾞ", "ど", u"ﾄﾞ", "a voiced mark further on"},
        {u"㈱山田", "株", u"㈱", "part of a spelled-out compatibility form points at it whole"},
        {u"㈱山田", "(", u"㈱", "and so does its parenthesis"},
        {u"㈱山田", "山", u"山", "the character after it is its own"},
        {u"か\u3099いしゃ", "が", u"か\u3099", "a kana with a combining sound mark"},
        {u"cafe\u0301s", "é", u"e\u0301", "a letter with a combining accent"},
        {u"一行\r\n二行", "\r\n", u"\r\n", "CR and LF are characters of their own"},
        {u"一行\r\n二行", "二", u"二", "after a line break"},
        {u"𠮷野家", "野", u"野", "after a character outside the BMP"},
        {u"𠮷野家", "𠮷", u"𠮷", "the surrogate pair whole"},
        {u"ＰＣ　ＰＣ", "pc", u"ＰＣ", "full-width letters"},
    };
    // Only the first occurrence is looked up here, so a repeated word needs the explicit offsets
    // further down.
    for (const Case& c : cases) {
        const QString original = QString::fromUtf16(c.original);
        const auto folded = FoldedWithOrigins::foldForSearch(original);
        EXPECT_EQ(originOf(original, folded, c.folded), QString::fromUtf16(c.from)) << c.why;
    }
    const QString twice = QStringLiteral("ＰＣ　ＰＣ");
    const auto folded = FoldedWithOrigins::foldForSearch(twice);
    // The folded text is "pc pc", five bytes: the second word starts at byte 3, and also at unit 3
    // of the original.
    const auto first = folded.originalRange(0, 2);
    const auto second = folded.originalRange(3, 5);
    EXPECT_EQ(first, std::make_pair(qsizetype{0}, qsizetype{2}));
    EXPECT_EQ(second, std::make_pair(qsizetype{3}, qsizetype{5}));
    // An empty range, or one ending past the five bytes, gives the empty range at 0.
    EXPECT_EQ(folded.originalRange(4, 4), std::make_pair(qsizetype{0}, qsizetype{0}));
    EXPECT_EQ(folded.originalRange(4, 99), std::make_pair(qsizetype{0}, qsizetype{0}));
}

TEST(FoldingOrigins, AsciiLoweredFoldsOnlyAsciiCapitals) {
    const QString original = QStringLiteral("PCとＰＣ𠮷E");
    const auto lowered = FoldedWithOrigins::asciiLowered(original);
    EXPECT_EQ(lowered.utf8(), QStringLiteral("pcとＰＣ𠮷e").toStdString());
    // The "e" is byte 15 of the lowered text but unit 7 of the original.
    EXPECT_EQ(originOf(original, lowered, "e"), QStringLiteral("E"));
    EXPECT_EQ(originOf(original, lowered, "𠮷"), QStringLiteral("𠮷"));
}
