#include "knowledge/search/SearchStatement.h"

#include "../store/StoreFixture.h"
#include "SearchCases.h"
#include "knowledge/store/KnowledgeStore.h"
#include "knowledge/store/StoreDialect.h"

#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <string_view>

using namespace knowledge;
using namespace testsupport;

// Whatever a keyword holds reaches the engine as a bound value: each engine's statement reads
// the same for any keywords in the same boxes, and its values are the keywords in box order,
// trimmed, between the wildcards. (What the conditions find, AND before OR included, is the
// table of search cases below, run on both engines.)
TEST(SearchStatement, KeywordsAreBoundNeverWrittenIntoTheStatement) {
    const std::array<QString, 3> hostile = {QStringLiteral("x' or '1'='1"),
                                            QStringLiteral("'); drop table t_kwib; --"),
                                            QStringLiteral("$1 ? :a \\' \"")};
    const struct {
        const char* name;
        std::function<SqlStatement(const SearchInput&)> build;
        bool escapesBackslash; // the server's LIKE escape character
    } builders[] = {
        {"file", [](const SearchInput& input) { return buildSearchStatement(input); }, false},
        {"server",
         [](const SearchInput& input) {
             return buildSearchStatement(input, platform::Engine::Postgres);
         },
         true},
        {"server keys",
         [](const SearchInput& input) {
             return buildServerKeyListing(input, SearchMatching::Exact);
         },
         true},
        {"server keys, folded",
         [](const SearchInput& input) {
             return buildServerKeyListing(input, SearchMatching::Folded);
         },
         true},
    };
    const std::vector<std::vector<std::size_t>> boxSets = {{}, {1}, {0, 2}, {0, 1, 2}};
    for (const auto& builder : builders) {
        for (const auto& boxes : boxSets) {
            SCOPED_TRACE(std::string(builder.name) + ", boxes " + std::to_string(boxes.size()));
            SearchInput plain, typed;
            plain.andChosen = typed.andChosen = {true, false};
            platform::SqlParams expected;
            for (const std::size_t box : boxes) {
                plain.keywords[box] = QStringLiteral("a");
                typed.keywords[box] = QStringLiteral("\u3000") + hostile[box] + QLatin1Char(' ');
                QString value = hostile[box];
                if (builder.escapesBackslash)
                    value.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
                expected.emplace_back(QLatin1Char('%') + value + QLatin1Char('%'));
            }
            const SqlStatement statement = builder.build(typed);
            EXPECT_EQ(statement.text, builder.build(plain).text);
            // These keywords hold nothing that folding or lowering Latin capitals changes.
            EXPECT_EQ(statement.params, expected);
        }
    }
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
