/*
 * Holds rows, keywords and expected keys as plain data, so that a test can run the same searches
 * in several ways and compare each result with one list. SearchRows goes into an empty store
 * first, because the expected keys are the rows' places in it, counted from 1. Each SearchCase is
 * then turned into a search input by searchInputOf.
 */
#pragma once

// The keyword search's table of cases, run on every store engine: the same rows in, the same
// keys out.

#include "../store/StoreFixture.h"

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

namespace testsupport {

struct SearchCase {
    const char* name;
    std::array<const char*, 3> keywords;
    // The first value joins box 2 to box 1, the second joins box 3 to what stands before it, even
    // when box 2 is empty.
    std::array<bool, 2> andChosen;
    // In ascending order, since the lists are compared element by element.
    std::vector<std::int64_t> expected;
};

// GoogleTest finds this by the argument's namespace, so it must stay beside SearchCase.
inline void PrintTo(const SearchCase& c, std::ostream* os) {
    *os << c.name;
}

inline knowledge::SearchInput searchInputOf(const SearchCase& c) {
    knowledge::SearchInput input;
    for (std::size_t i = 0; i < 3; ++i)
        input.keywords[i] = QString::fromUtf8(c.keywords[i]);
    input.andChosen = c.andChosen;
    return input;
}

// Keys of the rows: 1 printer, 2 "It's broken / Use 100% power", 3 NULL question,
// 4 NULL answer, 5 "under_score / end", 6 "画面 表示 / 文字化け", 7 a Windows path with
// backslashes and a CR LF answer, 8 full-width Latin letters.
inline const std::vector<RawEntry> SearchRows = {
    {QStringLiteral("プリンタが動かない"), QStringLiteral("電源を確認してください"), {}},
    {QStringLiteral("It's broken"), QStringLiteral("Use 100% power"), {}},
    {std::nullopt, QStringLiteral("回答のみ"), {}},
    {QStringLiteral("質問のみ"), std::nullopt, {}},
    {QStringLiteral("under_score"), QStringLiteral("end"), {}},
    {QStringLiteral("画面 表示"), QStringLiteral("文字化け"), {}},
    {QStringLiteral("C:\\temp\\kwib"), QStringLiteral("一行目\r\n二行目"), {}},
    {QStringLiteral("ＰＣが起動しない"), QStringLiteral("ＡＢＣ"), {}},
};

// The names become parts of test names, so each must be unique and hold only letters and digits.
// AndBindsBeforeOr tells the two readings apart: "It" OR ("電源" AND "プリンタ") finds {1, 2}, while
// joining from left to right would find only {1}.
inline const std::vector<SearchCase> SearchCases = {

    SearchCase{"AllEmptyListsEveryEntry", {"", "", ""}, {false, false}, {1, 2, 3, 4, 5, 6, 7, 8}},
    SearchCase{
        "SecondBoxOpensTheClauseAndItsAndHasNoEffect", {"", "プリンタ", ""}, {true, false}, {1}},
    SearchCase{"ThirdJoinedToFirstByTheSecondPair", {"電源", "", "画面"}, {true, false}, {1, 6}},
    SearchCase{"ThirdJoinedByAnd", {"電源", "", "画面"}, {false, true}, {}},
    SearchCase{"AndBindsBeforeOr", {"It", "電源", "プリンタ"}, {false, true}, {1, 2}},
    SearchCase{"BlanksOnlyMatchEveryNonNullJoinedText",
               {"  ", "", ""},
               {false, false},
               {1, 2, 5, 6, 7, 8}},
    SearchCase{"IdeographicSpacesAreTrimmed", {"　電源　", "", ""}, {false, false}, {1}},
    SearchCase{"InnerBlanksStay", {"画面 表示", "画面  表示", ""}, {true, true}, {}},
    SearchCase{"SingleQuoteIsLiteral", {"It's", "", ""}, {false, false}, {2}},
    SearchCase{"LatinCaseIgnored", {"IT'S BROKEN", "", ""}, {false, false}, {2}},
    SearchCase{"PercentIsAWildcard", {"It%power", "", ""}, {false, false}, {2}},
    SearchCase{"UnderscoreIsAWildcard", {"r_s", "", ""}, {false, false}, {5}},
    SearchCase{"SpansQuestionAndAnswerOverTheBlank", {"表示 文字", "", ""}, {false, false}, {6}},
    SearchCase{"NullQuestionOrAnswerNeverMatches", {"のみ", "", ""}, {false, false}, {}},
    SearchCase{"OrOfTwoKeywords", {"end", "文字", ""}, {false, false}, {5, 6}},
    SearchCase{"BackslashIsLiteral", {"C:\\temp\\", "", ""}, {false, false}, {7}},
    SearchCase{
        "BackslashBeforeAWildcardEscapesNothing", {"temp\\_wib", "", ""}, {false, false}, {7}},
    SearchCase{"LineBreakInsideTheAnswer", {"目\r\n二", "", ""}, {false, false}, {7}},
    SearchCase{"FullWidthLettersKeepTheirCase", {"ａｂｃ", "", ""}, {false, false}, {}},
    SearchCase{"FullWidthLettersAsTyped", {"ＡＢＣ", "", ""}, {false, false}, {8}},
};

} // namespace testsupport
