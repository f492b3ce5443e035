// The answer ranking on its own: what it finds on a table of cases, what it reaches on the
// labelled evaluation set, and its snapshots kept in step with edits and reloads.
#include "AnswerEvaluation.h"
#include "knowledge/search/RankingIndex.h"

#include <gtest/gtest.h>

using namespace knowledge;

namespace {

// Plain pointers to string literals, which last for the whole program, so the rows own nothing and
// the static Desk table can be copied freely.
struct Texts {
    const char* question;
    const char* answer;
};

// Borrows the bytes without copying them, so the array must outlive the view. Callers therefore
// pass a named QByteArray, not the temporary that toUtf8 returns.
std::string_view view(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Entries keyed 1, 2, 3... in the order given.
std::shared_ptr<const RankingIndex> indexOf(const std::vector<Texts>& entries,
                                            SearchMatching matching = SearchMatching::Folded) {
    // With no previous snapshot there is nothing to take over, so each entry is split into terms
    // here.
    RankingLoader loader(matching, nullptr);
    std::int64_t key = 0;
    for (const Texts& entry : entries) {
        // Both arrays end with this pass of the loop, before finish runs, so the loader may not
        // hold on to the views it is given.
        const QByteArray question = QByteArray(entry.question), answer = QByteArray(entry.answer);
        // Incremented before use, so row 1 of the table gets key 1. The expected keys in the tests
        // below count rows this way: inserting a row into Desk shifts the key of every row after
        // it.
        loader.add(++key, view(question), view(answer));
    }
    return loader.finish();
}

// The default limit of 5 is also the depth to which testsupport::evaluate looks.
std::vector<std::int64_t> keysFor(const RankingIndex& index, const QString& report,
                                  std::size_t limit = 5) {
    std::vector<std::int64_t> keys;
    for (const RankedEntry& entry : index.rank(report, limit))
        keys.push_back(entry.key);
    return keys;
}

// Greetings, signatures and the desk's sign-off in most entries, as entries pasted from
// reports hold them.
const std::vector<Texts> Desk = {
    {"お疲れ様です。経理部の佐藤です。\r\nプリンターがオフラインになって印刷できません。\r\n"
     "よろしくお願いします。",
     "プリンターの電源と LAN ケーブルを確認してください。\r\nヘルプデスク（内線 2200）"},
    {"お疲れ様です。総務部の田中です。\r\n用紙が詰まって印刷が止まりました。\r\nよろしくお願いしま"
     "す。",
     "前面カバーを開けて詰まった紙を取り除いてください。\r\nヘルプデスク（内線 2200）"},
    {"お疲れ様です。人事部の鈴木です。\r\nトナーの残りが少ないと表示されます。\r\n"
     "よろしくお願いします。",
     "備品申請からトナーを注文してください。\r\nヘルプデスク（内線 2200）"},
    {"お疲れ様です。パスワードの有効期限が切れてサインインできません。よろしくお願いします。",
     "サインイン画面で新しいパスワードに変更してください。\r\nヘルプデスク（内線 2200）"},
    {"アカウントがロックされた",
     "5 回続けて間違えるとロックされます。30 分待ってください。\r\nヘルプデスク（内線 2200）"},
    {"経費精算でエラー E-0427 が出る", "領収書の日付が申請期間を過ぎています。"},
    {"経費精算でエラー E-0428 が出る", "承認者が設定されていません。"},
    {"お疲れ様です。画面が暗いです。よろしくお願いします。",
     "ディスプレイの明るさを上げてください。"},
    {"モニターの設定", "画面が映らないときは、入力切り替えを確認してください。"},
    {"お疲れ様です。起動が遅いです。よろしくお願いします。",
     "スタートアップのアプリを減らしてください。"},
    {"ﾒｰﾙの署名を作りたい", "オプションの署名から作成します。"},
    {"お疲れ様です。USB メモリーが認識されません。よろしくお願いします。",
     "別のポートに差し直してください。"},
};

} // namespace

// Reports and entries share wording on purpose. The E-0428 report also contains 申請, which stands
// in the answers of entries 3 and 6, yet entry 7 has to win through its code.
TEST(AnswerRanking, RanksTheEntryThatAnswersFirstOnATableOfCases) {
    const auto index = indexOf(Desk);
    const struct {
        const char* report;
        std::int64_t first;
        const char* why;
    } cases[] = {
        {"ﾌﾟﾘﾝﾀｰがｵﾌﾗｲﾝです", 1, "half-width kana find the full-width entry"},
        {"ぱすわーどのゆうこうきげん", 4, "hiragana find katakana"},
        {"ＭＡＩＬの署名を設定したい", 11, "width folded on both sides"},
        {"お疲れ様です。経理部の高橋です。\r\nパスワードの期限が切れました。\r\nよろしくお願いしま"
         "す。",
         4, "a greeting and the sender's department shared with another entry do not win"},
        {"お疲れ様です。\r\n紙が詰まりました", 2, "two-character words and stems: 紙詰まり"},
        {"画面が暗くて見えない", 8, "the question outweighs another entry's answer"},
        {"経費精算の申請で E-0428 と表示された", 7, "an error code as typed, not its neighbour"},
        {"e-0427", 6, "a code alone, in any case"},
        {"正しいパスワードでもロックされたと言われる", 5, "the rarer word decides"},
    };
    for (const auto& c : cases) {
        const auto keys = keysFor(*index, QString::fromUtf8(c.report));
        // Stops the test here, because front() on an empty vector is undefined. A wrong first key
        // below only records a failure, so the remaining cases still run.
        ASSERT_FALSE(keys.empty()) << c.why;
        EXPECT_EQ(keys.front(), c.first) << c.why << ": " << c.report;
    }
}

// A text that shares only what most entries hold (greetings, です) is answered by none.
TEST(AnswerRanking, SuggestsNothingForATextThatSharesNothingRare) {
    const auto index = indexOf(Desk);
    for (const char* report :
         {"", "。、！？\r\n", "今日はいい天気", "abc", "お疲れ様です。\r\nよろしくお願いします。"})
        EXPECT_TRUE(keysFor(*index, QString::fromUtf8(report)).empty()) << report;
    // An index without entries must still take a query and return an empty list.
    EXPECT_TRUE(indexOf({})->rank(QStringLiteral("プリンター"), 5).empty());
}

// The report is the exact question of entries 1, 2 and 4, while entry 3 shares only 印刷 with it.
// Entries 6 and 7 share just the ending ない and must stay out, which is why four results are
// expected although the limit is 5.
TEST(AnswerRanking, ScoresNeverRiseDownTheListAndTiesGoByKey) {
    // Three identical entries tie: they come in ascending key order.
    const auto index = indexOf({{"印刷できない", "確認"},
                                {"印刷できない", "確認"},
                                {"印刷が遅い", "確認"},
                                {"印刷できない", "確認"},
                                {"画面が暗い", "明るさ"},
                                {"音が出ない", "音量"},
                                {"メールが届かない", "迷惑メール"},
                                {"パスワードを忘れた", "再設定"}});
    const auto ranked = index->rank(QStringLiteral("印刷できない"), 5);
    ASSERT_EQ(ranked.size(), 4U);
    EXPECT_EQ(ranked[0].key, 1);
    EXPECT_EQ(ranked[1].key, 2);
    EXPECT_EQ(ranked[2].key, 4);
    EXPECT_EQ(ranked[3].key, 3);
    EXPECT_EQ(ranked[0].score, ranked[2].score);
    for (std::size_t i = 1; i < ranked.size(); ++i)
        EXPECT_GE(ranked[i - 1].score, ranked[i].score);
    // The limit cuts through the middle of the three-way tie and must still hold.
    EXPECT_EQ(index->rank(QStringLiteral("印刷できない"), 2).size(), 2U);
}

TEST(AnswerRanking, ExactMatchingRanksWithoutFolding) {
    // The same word in both widths. Comparing the whole key list, not just its front, shows that
    // the other width is not found at all.
    const auto index = indexOf({{"ﾌﾟﾘﾝﾀｰ", "半角"}, {"プリンター", "全角"}}, SearchMatching::Exact);
    EXPECT_EQ(keysFor(*index, QStringLiteral("ﾌﾟﾘﾝﾀｰ")), std::vector<std::int64_t>{1});
    EXPECT_EQ(keysFor(*index, QStringLiteral("プリンター")), std::vector<std::int64_t>{2});
}

TEST(AnswerRanking, ALongPasteIsRankedOnItsFirstPart) {
    const auto index = indexOf(Desk);
    // Fills the part that is read completely, so the words that would find entry 1 start right
    // behind it.
    const QString filler = QString(RankedReportCharacters, QChar(u'あ'));
    const QString late = filler + QStringLiteral("プリンターがオフライン");
    EXPECT_TRUE(keysFor(*index, late).empty()) << "what comes after the first part is not read";
    QString huge = QStringLiteral("プリンターがオフライン") + filler;
    while (huge.size() < 1000000)
        huge += huge;
    // Doubling leaves the printer words at the very front, so the first part alone is enough to
    // find entry 1, however long the paste.
    const auto keys = keysFor(*index, huge);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.front(), 1);
    // A surrogate pair at the cut is not split into a stray half.
    const QString pair = QString(RankedReportCharacters - 1, QChar(u'い')) + QStringLiteral("𠮷");
    // 𠮷 takes two UTF-16 units, so the string is one unit longer than the limit and a cut at the
    // limit falls between the two halves.
    EXPECT_TRUE(keysFor(*index, pair).empty());
}

TEST(AnswerRanking, EditsAndReloadsRankAsAFreshBuildOfTheSameEntries) {
    // Enough entries for several blocks, so that edits and reloads replace some and keep others.
    const std::size_t count = 3 * RankingIndex::BlockSize + 17;
    std::vector<QByteArray> questions, answers;
    for (std::size_t i = 0; i < count; ++i) {
        // The item number is unique while the model number repeats every 97 rows. Row 2999, whose
        // key is 3000, reads 項目2999 の質問 型番 X89.
        questions.push_back(QStringLiteral("項目%1 の質問 型番 X%2").arg(i).arg(i % 97).toUtf8());
        answers.push_back(QStringLiteral("回答 %1 手順 %2").arg(i % 13).arg(i % 31).toUtf8());
    }
    const auto build = [&](const std::function<bool(std::size_t)>& keep,
                           std::shared_ptr<const RankingIndex> previous, std::size_t* split) {
        RankingLoader loader(SearchMatching::Folded, std::move(previous));
        for (std::size_t i = 0; i < count; ++i)
            if (keep(i))
                loader.add(static_cast<std::int64_t>(i + 1), view(questions[i]), view(answers[i]));
        // The count of split entries is read only after finish has run.
        auto made = loader.finish();
        if (split)
            *split = loader.entriesSplit();
        return made;
    };
    const auto all = [](std::size_t) { return true; };
    const auto first = build(all, nullptr, nullptr);
    EXPECT_EQ(first->size(), count);

    // Entry 5 rewritten, entry 3000 deleted, one added at the end: edited in memory, reloaded
    // from rows with the old snapshot, and built afresh, the three rank alike.
    questions[4] = QByteArray("書き換えた質問 X96");
    questions.push_back(QByteArray("新しい質問 X96"));
    answers.push_back(QByteArray("新しい回答"));
    // count stays at the old size, so loops that must reach the added row run to grown instead.
    const std::size_t grown = count + 1;
    const auto without3000 = [](std::size_t i) { return i != 2999; };
    // Gives a new snapshot and leaves first as it was, which matters because first serves below as
    // the previous snapshot of the reload. The document is prepared with the same matching as the
    // index.
    auto edited = first->withEntry(
        rankingDocument(5, view(questions[4]), view(answers[4]), SearchMatching::Folded));
    edited = edited->without(3000)->withEntry(
        rankingDocument(static_cast<std::int64_t>(grown), view(questions[count]),
                        view(answers[count]), SearchMatching::Folded));
    std::size_t split = 0;
    // Feeds the rows in ascending key order under the same keys as before, leaving a gap at 3000,
    // so a previous snapshot can be matched entry by entry.
    const auto reloadOf = [&](std::shared_ptr<const RankingIndex> previous, std::size_t* made) {
        RankingLoader loader(SearchMatching::Folded, std::move(previous));
        for (std::size_t i = 0; i < grown; ++i)
            if (without3000(i))
                loader.add(static_cast<std::int64_t>(i + 1), view(questions[i]), view(answers[i]));
        auto index = loader.finish();
        *made = loader.entriesSplit();
        return index;
    };
    const auto reloaded = reloadOf(first, &split);
    EXPECT_EQ(split, 2U) << "only the rewritten and the new entry are split into terms again";
    std::size_t freshSplit = 0;
    const auto fresh = reloadOf(nullptr, &freshSplit);
    // All rows but the deleted one, since there was no snapshot to take terms from.
    EXPECT_EQ(freshSplit, grown - 1);
    std::size_t shared = 0;
    for (const auto& block : reloaded->blocks())
        for (const auto& old : first->blocks())
            shared += block == old ? 1 : 0;
    EXPECT_GE(shared, 1U) << "blocks that came back unchanged are kept as they are";

    for (const auto* index : {edited.get(), reloaded.get()})
        EXPECT_EQ(index->size(), fresh->size());
    // The reports aim at the rewritten entry, the added one, the deleted one, widely shared answer
    // words and an untouched entry. 回答 7 手順 3 fits row 189 and every 403rd row after it, so ties
    // across the index must also come out in the same order. 項目5 belongs to key 6, not to the
    // rewritten key 5.
    for (const QString& report :
         {QStringLiteral("書き換えた質問"), QStringLiteral("X96 の新しい質問"),
          QStringLiteral("項目2999 の質問"), QStringLiteral("回答 7 手順 3"),
          QStringLiteral("項目5 の質問")}) {
        const auto want = fresh->rank(report, 5);
        for (const auto* index : {edited.get(), reloaded.get()}) {
            const auto got = index->rank(report, 5);
            ASSERT_EQ(got.size(), want.size()) << report.toStdString();
            for (std::size_t i = 0; i < want.size(); ++i) {
                EXPECT_EQ(got[i].key, want[i].key) << report.toStdString();
                // Compared exactly, without tolerance: an edit must leave everything that feeds
                // the score just as a fresh build would.
                EXPECT_EQ(got[i].score, want[i].score) << report.toStdString();
            }
        }
    }
    EXPECT_EQ(keysFor(*fresh, QStringLiteral("書き換えた質問"), 1), std::vector<std::int64_t>{5});
    // The wide limit keeps a leftover of the deleted entry from hiding below the fifth place.
    for (const RankedEntry& entry : reloaded->rank(QStringLiteral("項目2999 の質問"), 50))
        EXPECT_NE(entry.key, 3000) << "a deleted entry is never ranked";
}

// The labelled set: 120 entries of confusable neighbours and 76 reports. Measured when this
// floor was set: recall@5 100 %, MRR@5 0.913 on the whole set (the BM25 bigram reference of
// bench/suggest: 94.7 %, 0.855). The floor lies a little below, so that a regression fails.
TEST(AnswerRanking, FindsTheAnswersOfTheLabelledReports) {
    const auto set = testsupport::readEvaluationSet(QStringLiteral(KWIB_TEST_FIXTURES_SEARCH) +
                                                    QStringLiteral("/answer-evaluation.txt"));
    // An unreadable fixture gives an empty set, so it fails here on its size and not further down
    // as a poor ranking.
    ASSERT_GE(set.entries.size(), 100U);
    ASSERT_GE(set.reports.size(), 50U);
    RankingLoader loader(SearchMatching::Folded, nullptr);
    for (const auto& entry : set.entries) {
        const QByteArray question = entry.question.toUtf8(), answer = entry.answer.toUtf8();
        loader.add(entry.key, view(question), view(answer));
    }
    const auto index = loader.finish();
    // Counts every report, the held-out ones included.
    const auto figures = testsupport::evaluate(
        set.reports, [&](const QString& report) { return keysFor(*index, report); },
        [](const testsupport::EvaluationReport&) { return true; });
    // With 76 reports this allows two misses, 74 / 76 = 0.974, but not three, 73 / 76 = 0.961.
    EXPECT_GE(figures.recallAt5, 0.97);
    EXPECT_GE(figures.mrrAt5, 0.89);
    // Of 76 reports, at least 63 must have their answer in first place, as 62 / 76 is 0.816.
    EXPECT_GE(figures.recallAt1, 0.82);
}
