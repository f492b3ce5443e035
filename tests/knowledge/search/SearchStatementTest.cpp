#include "knowledge/search/SearchStatement.h"

#include "../store/StoreFixture.h"
#include "SearchCases.h"
#include "knowledge/store/KnowledgeStore.h"

#include <gtest/gtest.h>
#include <string_view>

using namespace knowledge;
using namespace testsupport;

TEST(SearchStatement, JoinsConditionsInBoxOrderWithoutParentheses) {
    SearchInput input;
    input.keywords = {QStringLiteral(" a "), QStringLiteral("b"), QStringLiteral("c'd")};
    input.andChosen = {false, true};
    const SqlStatement statement = buildSearchStatement(input);
    EXPECT_EQ(
        statement.text,
        QStringLiteral("SELECT * FROM T_Kwib WHERE 質問 || ' ' || 回答 LIKE ? OR "
                       "質問 || ' ' || 回答 LIKE ? AND 質問 || ' ' || 回答 LIKE ? ORDER BY 連番"));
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

class SearchResults : public ::testing::TestWithParam<SearchCase> {
protected:
    static void SetUpTestSuite() {
        folder_ = new TestFolder;
        auto store = KnowledgeStore::open(storeSettingsIn(folder_->path()));
        ASSERT_TRUE(store);
        auto db = rawConnection(storeSettingsIn(folder_->path()));
        insertRaw(db, SearchRows);
    }
    static void TearDownTestSuite() { delete folder_; }
    static TestFolder* folder_;
};
TestFolder* SearchResults::folder_ = nullptr;

} // namespace

// The same rows from the statement, from the index matching exactly, and from the folding index
// wherever folding changes nothing.
TEST_P(SearchResults, ListsTheMatchingKeysInAscendingOrder) {
    const SearchCase& c = GetParam();
    const SearchInput input = searchInputOf(c);
    auto settings = storeSettingsIn(folder_->path());
    auto store = KnowledgeStore::open(settings);
    ASSERT_TRUE(store);
    std::vector<std::int64_t> keys;
    auto searched = store->search(buildSearchStatement(input),
                                  [&](Entry&& entry) { keys.push_back(entry.連番); });
    ASSERT_TRUE(searched) << searched.error().message.toStdString();
    EXPECT_EQ(keys, c.expected) << "statement";

    // The one case whose rows folding changes: full-width letters found in either case.
    const bool foldingChanges = std::string_view(c.name) == "FullWidthLettersKeepTheirCase";
    for (const auto matching : {SearchMatching::Folded, SearchMatching::Exact}) {
        settings.matching = matching;
        auto indexed = KnowledgeStore::open(settings);
        ASSERT_TRUE(indexed);
        auto found = indexed->search(input);
        ASSERT_TRUE(found) << found.error().message.toStdString();
        const bool folded = matching == SearchMatching::Folded;
        EXPECT_EQ(keysOf(found.value()),
                  folded && foldingChanges ? std::vector<std::int64_t>{8} : c.expected)
            << (folded ? "folded index" : "exact index");
    }
}

INSTANTIATE_TEST_SUITE_P(Keywords, SearchResults, ::testing::ValuesIn(SearchCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });
