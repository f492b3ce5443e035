/*
 * Checks the search in two stages: first the SQL text and bound parameters built from the three
 * keyword boxes, then the keys that such statements find in a real store. The parameterised cases
 * share one folder of six rows, filled once and only read afterwards, and each case opens its own
 * store on it. Expected keys therefore depend on the order in which the rows are inserted.
 */
#include "knowledge/SearchQuery.h"

#include "StoreFixture.h"
#include "knowledge/KnowledgeStore.h"

#include <gtest/gtest.h>

using namespace knowledge;
using namespace testsupport;

// Each flag joins a box to what stands before it: false puts OR before the second, true puts AND
// before the third. Without parentheses SQL binds AND first, so this reads as a OR (b AND c'd).
TEST(SearchStatement, JoinsConditionsInBoxOrderWithoutParentheses) {
    SearchInput input;
    input.keywords = {QStringLiteral(" a "), QStringLiteral("b"), QStringLiteral("c'd")};
    input.andChosen = {false, true};
    const SqlStatement statement = buildSearchStatement(input);
    EXPECT_EQ(
        statement.text,
        QStringLiteral("SELECT * FROM T_Kwib WHERE 質問 || ' ' || 回答 LIKE ? OR "
                       "質問 || ' ' || 回答 LIKE ? AND 質問 || ' ' || 回答 LIKE ? ORDER BY 連番"));
    // Keywords are trimmed and wrapped in percent signs, so " a " becomes %a%. The quote needs no
    // doubling because the value is bound, not written into the SQL text.
    const platform::SqlParams expected = {QStringLiteral("%a%"), QStringLiteral("%b%"),
                                          QStringLiteral("%c'd%")};
    EXPECT_EQ(statement.params, expected);
}

TEST(SearchStatement, NoKeywordSelectsEveryRow) {
    const SqlStatement statement = buildSearchStatement({});
    EXPECT_EQ(statement.text, QStringLiteral("SELECT * FROM T_Kwib ORDER BY 連番"));
    EXPECT_TRUE(statement.params.empty());
}

namespace {

struct SearchCase {
    // Also becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    // An empty box adds no condition, but one holding only blanks does: it is trimmed to the
    // pattern %%, which matches every joined text that is not NULL. That is why its case lists 1,
    // 2, 5 and 6 but not 3 and 4.
    std::array<const char*, 3> keywords;
    // The second flag belongs to the third box even when the second box is empty; the first flag
    // then has no effect.
    std::array<bool, 2> andChosen;
    std::vector<std::int64_t> expected;
};

// GoogleTest finds this by the argument's namespace and prints the case name on failure instead of
// the struct's raw bytes.
void PrintTo(const SearchCase& c, std::ostream* os) {
    *os << c.name;
}

class SearchResults : public ::testing::TestWithParam<SearchCase> {
protected:
    // Runs once for all cases. Opening the store first sets up the knowledge base in the new
    // folder, so the raw insert has a table to write to. Raw rows can hold a NULL question or
    // answer, and joining NULL with || gives NULL, which LIKE never matches.
    static void SetUpTestSuite() {
        folder_ = new TestFolder;
        auto store = KnowledgeStore::open(storeSettingsIn(folder_->path()));
        ASSERT_TRUE(store);
        auto db = rawConnection(storeSettingsIn(folder_->path()));
        insertRaw(db, {
                          {QStringLiteral("プリンタが動かない"),
                           QStringLiteral("電源を確認してください"),
                           {}},
                          {QStringLiteral("It's broken"), QStringLiteral("Use 100% power"), {}},
                          {std::nullopt, QStringLiteral("回答のみ"), {}},
                          {QStringLiteral("質問のみ"), std::nullopt, {}},
                          {QStringLiteral("under_score"), QStringLiteral("end"), {}},
                          {QStringLiteral("画面 表示"), QStringLiteral("文字化け"), {}},
                      });
    }
    static void TearDownTestSuite() { delete folder_; }
    // Static because every case gets a new fixture object while the folder must outlast them all.
    static TestFolder* folder_;
};
TestFolder* SearchResults::folder_ = nullptr;

} // namespace

TEST_P(SearchResults, ListsTheMatchingKeysInAscendingOrder) {
    const SearchCase& c = GetParam();
    SearchInput input;
    for (int i = 0; i < 3; ++i)
        input.keywords[i] = QString::fromUtf8(c.keywords[i]);
    input.andChosen = c.andChosen;
    auto store = KnowledgeStore::open(storeSettingsIn(folder_->path()));
    ASSERT_TRUE(store);
    std::vector<std::int64_t> keys;
    auto searched = store->search(buildSearchStatement(input),
                                  [&](Entry&& entry) { keys.push_back(entry.連番); });
    ASSERT_TRUE(searched) << searched.error().message.toStdString();
    // Compares order as well as content. For AndBindsBeforeOr, row 2 matches "It" and row 1
    // matches both other words, giving 1 and 2; joining from left to right would leave only 1.
    EXPECT_EQ(keys, c.expected);
}

// Keys of the fixture: 1 printer, 2 "It's broken / Use 100% power", 3 NULL question,
// 4 NULL answer, 5 "under_score / end", 6 "画面 表示 / 文字化け".
INSTANTIATE_TEST_SUITE_P(
    Keywords, SearchResults,
    ::testing::Values(
        SearchCase{"AllEmptyListsEveryEntry", {"", "", ""}, {false, false}, {1, 2, 3, 4, 5, 6}},
        SearchCase{"SecondBoxOpensTheClauseAndItsAndHasNoEffect",
                   {"", "プリンタ", ""},
                   {true, false},
                   {1}},
        SearchCase{
            "ThirdJoinedToFirstByTheSecondPair", {"電源", "", "画面"}, {true, false}, {1, 6}},
        SearchCase{"ThirdJoinedByAnd", {"電源", "", "画面"}, {false, true}, {}},
        SearchCase{"AndBindsBeforeOr", {"It", "電源", "プリンタ"}, {false, true}, {1, 2}},
        SearchCase{
            "BlanksOnlyMatchEveryNonNullJoinedText", {"  ", "", ""}, {false, false}, {1, 2, 5, 6}},
        SearchCase{"IdeographicSpacesAreTrimmed", {"　電源　", "", ""}, {false, false}, {1}},
        SearchCase{"InnerBlanksStay", {"画面 表示", "画面  表示", ""}, {true, true}, {}},
        SearchCase{"SingleQuoteIsLiteral", {"It's", "", ""}, {false, false}, {2}},
        SearchCase{"LatinCaseIgnored", {"IT'S BROKEN", "", ""}, {false, false}, {2}},
        SearchCase{"PercentIsAWildcard", {"It%power", "", ""}, {false, false}, {2}},
        SearchCase{"UnderscoreIsAWildcard", {"r_s", "", ""}, {false, false}, {5}},
        SearchCase{
            "SpansQuestionAndAnswerOverTheBlank", {"表示 文字", "", ""}, {false, false}, {6}},
        SearchCase{"NullQuestionOrAnswerNeverMatches", {"のみ", "", ""}, {false, false}, {}},
        SearchCase{"OrOfTwoKeywords", {"end", "文字", ""}, {false, false}, {5, 6}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });
