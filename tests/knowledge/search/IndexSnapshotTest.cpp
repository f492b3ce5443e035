// The keyword search over the index: the forms folding lets find each other, wildcards, NULLs,
// a property test against the statement, and the index kept in step with edits.
#include "../store/StoreFixture.h"
#include "knowledge/EntryText.h"
#include "knowledge/search/SubstringFinder.h"
#include "knowledge/store/KnowledgeStore.h"
#include "platform/store/StoreError.h"
#include "platform/text/SearchFolding.h"
#include "platform/text/WidthFolding.h"

#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>
#include <random>

using namespace knowledge;
using namespace testsupport;

namespace {

// With no second argument both joins are false, which means OR, as the trace text further down
// spells out.
SearchInput inputOf(std::array<QString, 3> keywords, std::array<bool, 2> andChosen = {}) {
    SearchInput input;
    input.keywords = std::move(keywords);
    input.andChosen = andChosen;
    return input;
}

// A failed search is reported here without ending the test and then reads as an empty list, so a
// comparison with an expected empty list cannot hide the failure.
std::vector<std::int64_t> searchKeys(KnowledgeStore& store, const SearchInput& input) {
    auto found = store.search(input);
    EXPECT_TRUE(found) << found.error().message.toStdString();
    return found ? keysOf(found.value()) : std::vector<std::int64_t>{};
}

// Runs the statement straight against the store's rows, past the keyword index, and so serves as
// the reference that the index is compared with. Keys stay in the order in which the callback
// receives them, which makes the order of the rows part of the comparison.
std::vector<std::int64_t> statementKeys(KnowledgeStore& store, const SqlStatement& statement) {
    std::vector<std::int64_t> keys;
    auto searched = store.search(statement, [&](Entry&& entry) { keys.push_back(entry.連番); });
    EXPECT_TRUE(searched) << searched.error().message.toStdString();
    return keys;
}

} // namespace

TEST(IndexSearch, FindsEveryFormOfAKeywordAndExactMatchingOnlyTheTypedOne) {
    TestFolder folder;
    auto settings = storeSettingsIn(folder.path());
    // The store is opened before the raw insert and dropped at the end of this statement; the
    // stores under test are opened after the rows are in.
    ASSERT_TRUE(KnowledgeStore::open(settings));
    {
        auto db = rawConnection(settings);
        insertRaw(db,
                  {
                      {QStringLiteral("プリンターが動かない"), QStringLiteral("電源を確認"), {}},
                      {QStringLiteral("ﾊﾟｽﾜｰﾄﾞを忘れた"), QStringLiteral("ＰＣを再起動"), {}},
                      {QStringLiteral("ぱすわーど変更"), QStringLiteral("手順①から"), {}},
                      {QStringLiteral("Windows Update"), QStringLiteral("100％完了"), {}},
                      {std::nullopt, QStringLiteral("プリンター"), {}},
                      {QStringLiteral("エラー_コード"), QStringLiteral("E-1 1"), {}},
                  });
    }
    // The keys are the rows' places in the insert above, counted from 1. The last case with three
    // keywords shows how the joins bind: with {false, true} it reads box 1 OR (box 2 AND box 3).
    // Folded, row 2 meets both sides and row 3 meets box 1 alone, giving {2, 3}. Exactly, the
    // half-width password stands only in row 2, giving {2}.
    const struct {
        std::array<const char*, 3> keywords;
        std::array<bool, 2> andChosen;
        std::vector<std::int64_t> folded, exact;
    } cases[] = {
        {{"ﾌﾟﾘﾝﾀｰ", "", ""}, {}, {1}, {}},
        {{"ぷりんたー", "", ""}, {}, {1}, {}}, // 5's NULL question matches nothing
        {{"プリンター", "", ""}, {}, {1}, {1}},
        {{"パスワード", "", ""}, {}, {2, 3}, {}},
        {{"pc", "", ""}, {}, {2}, {}},
        {{"WINDOWS update", "", ""}, {}, {4}, {4}},
        {{"１００％完了", "", ""}, {}, {4}, {}}, // a full-width ％ is a literal, never a wildcard
        {{"0%了", "", ""}, {}, {4}, {4}},        // a typed % is one
        {{"①", "", ""}, {}, {3}, {3}},
        {{"1", "", ""}, {}, {4, 6}, {4, 6}}, // ① is no digit
        {{"ン_ー", "", ""}, {}, {1}, {1}},   // "_" is one character, whatever its bytes
        {{"ラー_コ", "", ""}, {}, {6}, {6}},
        {{"_", "", ""}, {}, {1, 2, 3, 4, 6}, {1, 2, 3, 4, 6}},
        {{"ぷり%確認", "", ""}, {}, {1}, {}},
        {{"ﾌﾟﾘﾝﾀｰ", "電源", ""}, {true, false}, {1}, {}},
        {{"ﾊﾟｽﾜｰﾄﾞ", "ＰＣ", "再起動"}, {false, true}, {2, 3}, {2}},
        {{"", "", ""}, {}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
    };
    // Both passes read the same file, so a difference between the two columns can come only from
    // the matching the store was opened with.
    for (const auto matching : {SearchMatching::Folded, SearchMatching::Exact}) {
        settings.matching = matching;
        auto store = KnowledgeStore::open(settings);
        ASSERT_TRUE(store);
        for (const auto& c : cases) {
            const SearchInput input =
                inputOf({QString::fromUtf8(c.keywords[0]), QString::fromUtf8(c.keywords[1]),
                         QString::fromUtf8(c.keywords[2])},
                        c.andChosen);
            const bool folded = matching == SearchMatching::Folded;
            EXPECT_EQ(searchKeys(store.value(), input), folded ? c.folded : c.exact)
                << (folded ? "folded: " : "exact: ") << c.keywords[0] << " " << c.keywords[1] << " "
                << c.keywords[2];
        }
    }
}

namespace {

// Random support-desk texts whose words come in the forms users type them in, and keywords cut
// from them and typed again in other forms, with wildcards.
class FormsGenerator {
public:
    explicit FormsGenerator(std::uint32_t seed)
        : random_(seed) {}

    // A separator follows every word, the last one too, and may be empty. Zero words give an empty
    // text, which the generated store below keeps apart from NULL.
    QString text(int words) {
        static const char* const vocabulary[] = {
            "プリンター",   "パスワード",   "エラー",     "メール", "サーバー", "ネットワーク",
            "ディスプレイ", "ヴァージョン", "電源",       "再起動", "確認",     "設定",
            "画面",         "ください",     "できません", "PC",     "Windows",  "Outlook",
            "USB",          "100",          "2024",       "%",      "_",        "①",
            "㈱",           "（株）",       "-",          "ー",     "、",       "。"};
        static const char* const separators[] = {"", " ", "　", "\r\n", "を", "が"};
        QString made;
        for (int i = 0; i < words; ++i) {
            made += inAnyForm(QString::fromUtf8(pick(vocabulary)));
            made += QString::fromUtf8(pick(separators));
        }
        return made;
    }

    // A piece of `source` typed in other forms, sometimes with "_" for a character or a "%".
    QString keywordFrom(const QString& source) {
        // The test for an empty source must come first: below(0) would ask the distribution for
        // the range 0 to -1, which it does not allow. One call in five gives a keyword not cut
        // from the source, either blanks alone or a phrase with kanji that the vocabulary lacks.
        if (source.isEmpty() || chance(5))
            return chance(2) ? QStringLiteral("  ") : QStringLiteral("該当なし");
        // The start lies within the source, so the piece has at least one character; mid()
        // shortens it where the source ends first. The cut goes by UTF-16 unit and may fall
        // between a CR and its LF, or between a half-width kana and its sound mark.
        const auto start = static_cast<qsizetype>(below(static_cast<int>(source.size())));
        QString piece = source.mid(start, 1 + below(5));
        QString typed;
        // The form is drawn anew for each character, so one keyword can mix half-width, full-width
        // and swapped characters even inside a word.
        for (const QChar c : piece) {
            if (chance(8))
                typed += QLatin1Char('_');
            else
                typed += inAnyForm(QString(c));
            // Drawn apart from the choice above, so a "%" can also follow a "_", and the last
            // character can be followed by one.
            if (chance(10))
                typed += QLatin1Char('%');
        }
        // One ordinary and one ideographic blank around the keyword, which trimming has to remove;
        // otherwise they would have to be found in the text.
        return chance(10) ? QStringLiteral(" ") + typed + QStringLiteral("　") : typed;
    }

    // The distribution includes both of its ends, hence n - 1. The caller must pass at least 1.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    bool chance(int oneIn) { return below(oneIn) == 0; }

private:
    // The array's size is deduced from the argument, so a word can be added to a list without
    // changing a count.
    template <std::size_t N> const char* pick(const char* const (&list)[N]) {
        return list[below(static_cast<int>(N))];
    }

    // Four equally likely outcomes, one of them the word unchanged. Characters that a form does
    // not cover pass through as they are, so the result may equal the word in the other cases too.
    QString inAnyForm(const QString& word) {
        QString form;
        switch (below(4)) {
        case 0:
            return word;
        case 1: // half-width
            return platform::toHalfWidth(word).value();
        case 2: // katakana and hiragana swapped, Latin case swapped
            for (QChar c : word) {
                const char16_t u = c.unicode();
                // The two kana blocks run in parallel, 0x60 apart: プ (U+30D7) becomes ぷ (U+3077)
                // and back. The long vowel mark ー (U+30FC) lies outside both ranges and stays,
                // which is why ぷりんたー keeps it.
                if (u >= 0x30A1 && u <= 0x30F6)
                    c = QChar(u - 0x60);
                else if (u >= 0x3041 && u <= 0x3096)
                    c = QChar(u + 0x60);
                else if (c.isLetter() && u < 0x80)
                    c = c.isUpper() ? c.toLower() : c.toUpper();
                form += c;
            }
            return form;
        default: // full-width ASCII
            for (QChar c : word) {
                const char16_t u = c.unicode();
                // Printable ASCII without the blank moves up by 0xFEE0, so "%" (U+0025) becomes
                // "％" (U+FF05). In a keyword this turns a wildcard cut from the text into a
                // literal character.
                form += u > 0x20 && u < 0x7F ? QChar(u + 0xFEE0) : c;
            }
            return form;
        }
    }

    std::mt19937 random_;
};

// The pattern that the statement would use on folded texts: "_" and "%" typed as such are
// wildcards, the literal runs between them folded and escaped.
QString foldedLikePattern(const QString& keyword) {
    // The outer "%" here and at the return make the pattern match anywhere in the text. For "ン_ー"
    // the parts are "%", the folded ン, a live "_", the folded ー and "%".
    QString pattern = QStringLiteral("%");
    QString literal;
    auto flush = [&] {
        // The run holds no typed "%" or "_", since the loop below splits on them. Any that are
        // present after folding came out of the folding and have to be matched literally, so
        // escaping must follow folding.
        QString folded = platform::foldForSearch(literal);
        // Backslashes are doubled before the other two replacements add their own. In the other
        // order "%" would become "\%" and then "\\%", an escaped backslash followed by a live
        // wildcard.
        folded.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        folded.replace(QLatin1Char('%'), QStringLiteral("\\%"));
        folded.replace(QLatin1Char('_'), QStringLiteral("\\_"));
        pattern += folded;
        literal.clear();
    };
    for (const QChar c : keyword) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_')) {
            // The run collected so far has to go out before the wildcard, or the parts of the
            // pattern would change places.
            flush();
            pattern += c;
        } else {
            literal += c;
        }
    }
    // Writes the run after the last wildcard, or the whole keyword when it has none.
    flush();
    return pattern + QStringLiteral("%");
}

// Keeps the conditions and joins that buildSearchStatement makes and changes only how the patterns
// are read and what they hold. It is meant for a store whose texts are already folded, since the
// column side is not folded here.
SqlStatement statementOnFoldedTexts(const SearchInput& input) {
    SqlStatement statement = buildSearchStatement(input);
    // Without this clause the backslashes in the patterns would be ordinary characters: the file
    // store's LIKE takes a backslash literally.
    statement.text.replace(QStringLiteral("LIKE ?"), QStringLiteral("LIKE ? ESCAPE '\\'"));
    // Counts bound values, not boxes: an empty box has no value in the statement, so with only
    // boxes 1 and 3 filled, box 3 takes value 1. A box of blanks is not empty; it is trimmed to
    // nothing and its pattern becomes "%%".
    std::size_t param = 0;
    for (const QString& typed : input.keywords) {
        if (!typed.isEmpty())
            statement.params[param++] = foldedLikePattern(trimBlanks(typed));
    }
    return statement;
}

} // namespace

// Over a generated store: the folded index finds exactly what the statement finds on the folded
// texts, and the exact index exactly what the statement finds on the texts themselves.
TEST(IndexSearch, GivesTheStatementsRowsOnAGeneratedStore) {
    TestFolder folder, foldedFolder;
    auto settings = storeSettingsIn(folder.path());
    const auto foldedSettings = storeSettingsIn(foldedFolder.path());
    ASSERT_TRUE(KnowledgeStore::open(settings));
    ASSERT_TRUE(KnowledgeStore::open(foldedSettings));
    // A fixed seed repeats the same texts and keywords on each run with one standard library.
    // Another library may turn the same random numbers into other choices, because the
    // distribution's method is left to it. Adding or removing a draw shifts all later ones.
    FormsGenerator generate(20261222);
    std::vector<QString> joined;
    {
        auto db = rawConnection(settings);
        auto foldedDb = rawConnection(foldedSettings);
        // One transaction for each store spares a commit for every one of the 1200 inserts.
        ASSERT_TRUE(db.execute(QStringLiteral("BEGIN")));
        ASSERT_TRUE(foldedDb.execute(QStringLiteral("BEGIN")));
        // Over a block's worth of entries, so the search runs in pieces on several threads.
        for (std::int64_t key = 1; key <= 1200; ++key) {
            // One to six words for the question and none to nineteen for the answer, so an answer
            // can be empty without being NULL.
            std::optional<QString> question = generate.text(1 + generate.below(6));
            std::optional<QString> answer = generate.text(generate.below(20));
            // The else leaves at most one of the two NULL, so every row still has some column to
            // cut keywords from or an empty one.
            if (generate.chance(30))
                question.reset();
            else if (generate.chance(30))
                answer.reset();
            // NULL stays NULL in both stores. Folding it to an empty text would let the statement
            // find rows in the folded store that the index must leave out.
            auto value = [](const std::optional<QString>& text, bool fold) -> platform::SqlParam {
                if (!text)
                    return nullptr;
                return fold ? platform::foldForSearch(*text) : *text;
            };
            const QString insert =
                QStringLiteral("INSERT INTO T_Kwib (連番,質問,回答,資料) VALUES (?,?,?,NULL)");
            // The key is written explicitly, the same in both stores, because the results are
            // later compared by key alone.
            ASSERT_TRUE(db.execute(insert, {key, value(question, false), value(answer, false)}));
            ASSERT_TRUE(
                foldedDb.execute(insert, {key, value(question, true), value(answer, true)}));
            // Joined by one blank, as the search joins question and answer, so a keyword can span
            // the two. A NULL column counts as empty here, so some keywords come from rows that
            // cannot match.
            joined.push_back(question.value_or(QString()) + QLatin1Char(' ') +
                             answer.value_or(QString()));
        }
        ASSERT_TRUE(db.execute(QStringLiteral("COMMIT")));
        ASSERT_TRUE(foldedDb.execute(QStringLiteral("COMMIT")));
    }
    auto foldedStore = KnowledgeStore::open(foldedSettings);
    // Opened before the settings change to Exact below: the comparisons rely on this store having
    // the default matching, which folds.
    auto store = KnowledgeStore::open(settings);
    settings.matching = SearchMatching::Exact;
    auto exactStore = KnowledgeStore::open(settings);
    ASSERT_TRUE(foldedStore && store && exactStore);

    std::size_t withHits = 0;
    for (int run = 0; run < 300; ++run) {
        SearchInput input;
        // Up to three draws of a box. The same box may be drawn twice, and the later keyword then
        // replaces the earlier, so gaps between filled boxes occur as well.
        const int boxes = 1 + generate.below(3);
        for (int box = 0; box < boxes; ++box) {
            const QString& source =
                joined[static_cast<std::size_t>(generate.below(static_cast<int>(joined.size())))];
            input.keywords[static_cast<std::size_t>(generate.below(3))] =
                generate.keywordFrom(source);
        }
        input.andChosen = {generate.chance(2), generate.chance(2)};
        const std::string trace = (input.keywords[0] + QStringLiteral(" | ") + input.keywords[1] +
                                   QStringLiteral(" | ") + input.keywords[2])
                                      .toStdString() +
                                  (input.andChosen[0] ? " AND" : " OR") +
                                  (input.andChosen[1] ? " AND" : " OR");
        // The reference runs on the folded copy and the index on the original texts, so both the
        // folding inside the index and its matching of wildcards and joins are checked.
        const auto expected = statementKeys(foldedStore.value(), statementOnFoldedTexts(input));
        ASSERT_EQ(searchKeys(store.value(), input), expected) << "folded: " << trace;
        // Counts the folded runs that found something, so that 300 comparisons of empty lists
        // cannot pass for a success.
        withHits += expected.empty() ? 0 : 1;
        // The exact reference needs no folded copy: the plain statement runs over the same
        // original rows that the exact index was built from.
        ASSERT_EQ(searchKeys(exactStore.value(), input),
                  statementKeys(store.value(), buildSearchStatement(input)))
            << "exact: " << trace;
    }
    EXPECT_GT(withHits, 150u) << "most keywords are cut from the texts and must find them";
}

// Compares the finder with std::string_view::find, which also settles the edge cases: an empty
// needle is found at the start position as long as that is not beyond the end.
TEST(IndexSearch, SubstringFinderFindsWhatAPlainSearchFinds) {
    std::mt19937 random(7);
    // Six bytes: two letters, the three bytes of one UTF-8 kana, and 0xFF, which UTF-8 never uses.
    // So few of them make partial matches frequent, and drawing single bytes also yields sequences
    // that are not valid text.
    const std::string alphabet = "ab\xE3\x81\x82\xFF";
    for (int run = 0; run < 2000; ++run) {
        std::string text, needle;
        const int textSize = static_cast<int>(random() % 80);
        for (int i = 0; i < textSize; ++i)
            text += alphabet[random() % alphabet.size()];
        const int needleSize = static_cast<int>(random() % 7);
        for (int i = 0; i < needleSize; ++i)
            needle += alphabet[random() % alphabet.size()];
        // Ranges from 0 to one past the text's size. At size + 1 even an empty needle must give
        // npos.
        const std::size_t from = random() % (text.size() + 2);
        const std::size_t expected = std::string_view(text).find(needle, from);
        EXPECT_EQ(SubstringFinder(needle).find(text, from), expected)
            << text << " / " << needle << " from " << from;
        // Told byte counts, it tests other bytes of the needle first: any two must do.
        knowledge::ByteCounts counts{};
        // The counts are random, from 0 to 3, and need not agree with the text: they may steer the
        // order of the comparisons but not the result. The cast keeps bytes above 0x7F from
        // becoming negative indexes where char is signed.
        for (const char byte : alphabet)
            counts[static_cast<unsigned char>(byte)] = random() % 4;
        EXPECT_EQ(SubstringFinder(needle, &counts).find(text, from), expected)
            << text << " / " << needle << " from " << from << " with counts";
    }
}

namespace {

std::vector<RawEntry> numberedEntries(int count) {
    std::vector<RawEntry> entries;
    for (int i = 1; i <= count; ++i)
        entries.push_back({QStringLiteral("質問%1").arg(i), QStringLiteral("回答"), std::nullopt});
    return entries;
}

} // namespace

TEST(IndexSearch, SeesWhatAnotherProcessAddsRewritesAndDeletesBetweenTwoSearches) {
    TestFolder folder;
    const auto settings = storeSettingsIn(folder.path());
    ASSERT_TRUE(KnowledgeStore::open(settings));
    {
        auto db = rawConnection(settings);
        insertRaw(db, {{QStringLiteral("元の質問"), QStringLiteral("回答"), {}},
                       {QStringLiteral("消す質問"), QStringLiteral("回答"), {}}});
    }
    auto store = KnowledgeStore::open(settings);
    ASSERT_TRUE(store);
    const SearchInput everyQuestion = inputOf({QStringLiteral("質問"), {}, {}});
    // This search loads the index before the other process writes, so the next ones have to notice
    // that it is out of date.
    EXPECT_EQ(searchKeys(store.value(), everyQuestion), (std::vector<std::int64_t>{1, 2}));

    changeFromAnotherProcess(folder.path(), QStringLiteral("add"), 0);
    changeFromAnotherProcess(folder.path(), QStringLiteral("rewrite"), 1);
    changeFromAnotherProcess(folder.path(), QStringLiteral("delete"), 2);
    // Key 1 still contains the word after its rewrite, key 2 is gone, and the added entry has key
    // 3 because key 2 still existed when it was stored.
    EXPECT_EQ(searchKeys(store.value(), everyQuestion), (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(searchKeys(store.value(), inputOf({QStringLiteral("カキカエタ"), {}, {}})),
              std::vector<std::int64_t>{})
        << "kanji are not read as kana";
    EXPECT_EQ(searchKeys(store.value(), inputOf({QStringLiteral("書き換えた"), {}, {}})),
              std::vector<std::int64_t>{1});
    EXPECT_EQ(searchKeys(store.value(), inputOf({QStringLiteral("元の"), {}, {}})),
              std::vector<std::int64_t>{});
    // The positions belong to the snapshot that the result carries, so the entry is read from that
    // snapshot and not by key.
    const auto found = store->search(inputOf({QStringLiteral("子の"), {}, {}}));
    ASSERT_TRUE(found);
    ASSERT_EQ(found->positions.size(), 1u);
    EXPECT_EQ(found->snapshot->entry(found->positions[0]),
              (Entry{3, QStringLiteral("子の質問"), QStringLiteral("子の回答"), QString()}));
}

TEST(IndexSearch, ReloadKeepsTheBlocksThatAnotherConnectionLeftAlone) {
    TestFolder folder;
    const auto settings = storeSettingsIn(folder.path());
    ASSERT_TRUE(KnowledgeStore::open(settings));
    // Three full blocks and ten entries more, hence the four blocks expected below.
    const int count = 3 * static_cast<int>(IndexLoader::BlockSize) + 10;
    auto db = rawConnection(settings);
    ASSERT_TRUE(db.execute(QStringLiteral("BEGIN")));
    insertRaw(db, numberedEntries(count));
    ASSERT_TRUE(db.execute(QStringLiteral("COMMIT")));

    auto store = KnowledgeStore::open(settings);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->prepareIndex());
    const auto before = store->index();
    ASSERT_EQ(before->blocks().size(), 4u);

    // Keys start at 1, so the first block ends at BlockSize and this is the fifth entry of the
    // second.
    const std::int64_t inSecondBlock = static_cast<std::int64_t>(IndexLoader::BlockSize) + 5;
    ASSERT_TRUE(db.execute(QStringLiteral("UPDATE T_Kwib SET 回答 = 'ﾌﾟﾘﾝﾀｰ' WHERE 連番 = ?"),
                           {inSecondBlock}));
    insertRaw(db, {{QStringLiteral("新しい質問"), QStringLiteral("プリンター"), {}}});
    EXPECT_EQ(searchKeys(store.value(), inputOf({QStringLiteral("ぷりんたー"), {}, {}})),
              (std::vector<std::int64_t>{inSecondBlock, count + 1}));
    const auto after = store->index();
    // A new index has replaced the old one, while `before` still holds the old one for the
    // comparison of blocks. Only the block of the rewritten entry may differ. The last block is
    // unchanged although the index has one entry more, so the added entry is not in it.
    ASSERT_NE(after, before);
    EXPECT_EQ(after->blocks()[0], before->blocks()[0]);
    EXPECT_NE(after->blocks()[1], before->blocks()[1]);
    EXPECT_EQ(after->blocks()[2], before->blocks()[2]);
    EXPECT_EQ(after->blocks()[3], before->blocks()[3]) << "the newest block came back whole";
    EXPECT_EQ(after->size(), static_cast<std::uint32_t>(count + 1));

    // A search with nothing changed reads nothing again.
    EXPECT_EQ(searchKeys(store.value(), inputOf({QStringLiteral("新しい"), {}, {}})),
              std::vector<std::int64_t>{count + 1});
    EXPECT_EQ(store->index(), after);
}

TEST(IndexSearch, OwnEditsAreSeenAtOnceWithoutAReload) {
    TestFolder folder;
    auto store = KnowledgeStore::open(storeSettingsIn(folder.path()));
    ASSERT_TRUE(store);
    auto first =
        store->addEntry(QStringLiteral("プリンター"), QStringLiteral("電源"), std::nullopt);
    ASSERT_TRUE(first);
    // The index has to exist before the second entry is added; otherwise the first search would
    // load both entries and prove nothing about edits.
    ASSERT_TRUE(store->prepareIndex());
    auto second =
        store->addEntry(QStringLiteral("ﾓﾆﾀｰ"), QStringLiteral("It's"), QStringLiteral("/a"));
    ASSERT_TRUE(second);
    // Taken after the edit and before the search, so a reload by the search would show as a
    // different index.
    const auto afterAdd = store->index();
    EXPECT_EQ(searchKeys(store.value(), inputOf({QStringLiteral("もにたー"), {}, {}})),
              std::vector<std::int64_t>{second->連番});
    EXPECT_EQ(store->index(), afterAdd) << "the edit went into the index; nothing was reloaded";

    ASSERT_TRUE(store->rewriteEntry(first->連番, QStringLiteral("スキャナ"), QString(), QString()));
    EXPECT_EQ(searchKeys(store.value(), inputOf({QStringLiteral("ぷりんたー"), {}, {}})),
              std::vector<std::int64_t>{});
    EXPECT_EQ(searchKeys(store.value(), inputOf({QStringLiteral("すきゃな"), {}, {}})),
              std::vector<std::int64_t>{first->連番});
    ASSERT_TRUE(store->deleteEntry(second->連番));
    // Empty boxes list every entry, so this also shows that the deleted one has left the index.
    EXPECT_EQ(searchKeys(store.value(), inputOf({})), std::vector<std::int64_t>{first->連番});

    // An entry stored through another connection of this program and handed over.
    auto other = KnowledgeStore::connect(storeSettingsIn(folder.path()));
    ASSERT_TRUE(other);
    auto handed = other->addEntry(QStringLiteral("ﾒｰﾙ"), QString(), QString());
    ASSERT_TRUE(handed);
    // Hands over the entry as `other` returned it, key included, after it was stored.
    store->takeInEntry(handed.value());
    EXPECT_EQ(searchKeys(store.value(), inputOf({QStringLiteral("めーる"), {}, {}})),
              std::vector<std::int64_t>{handed->連番});
}

TEST(IndexSearch, AReloadThatFailsIsTheSearchsFailureNeverAStaleResult) {
    TestFolder folder;
    const auto settings = storeSettingsIn(folder.path(), 200);
    ASSERT_TRUE(KnowledgeStore::open(settings));
    auto store = KnowledgeStore::open(settings);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->addEntry(QStringLiteral("一"), QString(), std::nullopt));
    // Loads the index with the single entry, the state that would be stale after the next insert.
    EXPECT_EQ(searchKeys(store.value(), inputOf({})), std::vector<std::int64_t>{1});

    auto other = rawConnection(settings);
    // Committed before the lock is taken, so the later ROLLBACK releases the lock without undoing
    // this row.
    insertRaw(other, {{QStringLiteral("二"), QString(), {}}});
    // The exclusive lock keeps the store from reading the changed file. Answering {1} from the old
    // index would be wrong, so the search has to fail as busy.
    ASSERT_TRUE(other.execute(QStringLiteral("BEGIN EXCLUSIVE")));
    auto failed = store->search(inputOf({}));
    ASSERT_FALSE(failed);
    EXPECT_EQ(platform::storeErrorKind(failed.error()), platform::StoreErrorKind::Busy);
    ASSERT_TRUE(other.execute(QStringLiteral("ROLLBACK")));
    // The same store recovers on its next search: the failed reload must not leave the old index
    // marked as current.
    EXPECT_EQ(searchKeys(store.value(), inputOf({})), (std::vector<std::int64_t>{1, 2}));
}
