/*
 * Measures the answer ranking and the BM25 reference on one evaluation set and prints their recall
 * and MRR as a Markdown table. Both are filled from the same entries with the same matching, then
 * wrapped as functions from a report's text to at most five keys, which the evaluation calls for
 * the reports its filter admits. Tuning mode prints figures for the tuning reports alone and lists
 * the ranking's misses; otherwise the held-out reports and the whole set are shown.
 */
#include "Evaluation.h"

#include "Bm25Reference.h"
#include "knowledge/search/AnswerEvaluation.h"
#include "knowledge/search/RankingIndex.h"

#include <cstdio>
#include <map>

namespace suggestbench {

namespace {

// Takes one "name=number" setting, such as "k1=1.5", and writes through the pointer filed under
// that name. QStringList::value gives an empty string for a missing part, so the lookups can run
// before the check; an unknown name, a bad number or a second "=" returns false and leaves the
// weights untouched.
bool setWeight(knowledge::RankingWeights& weights, const QString& setting) {
    const std::map<QString, double*> named = {
        {QStringLiteral("k1"), &weights.k1},
        {QStringLiteral("question"), &weights.questionWeight},
        {QStringLiteral("answer"), &weights.answerWeight},
        {QStringLiteral("bq"), &weights.questionLengthNorm},
        {QStringLiteral("ba"), &weights.answerLengthNorm},
        {QStringLiteral("kanji"), &weights.kanjiWeight},
        {QStringLiteral("word"), &weights.wordWeight},
        {QStringLiteral("others"), &weights.otherSentences},
        {QStringLiteral("stem"), &weights.stemWeight},
    };
    const QStringList parts = setting.split(QLatin1Char('='));
    const auto found = named.find(parts.value(0));
    bool ok = false;
    const double value = parts.value(1).toDouble(&ok);
    if (parts.size() != 2 || found == named.end() || !ok)
        return false;
    *found->second = value;
    return true;
}

// Recall comes as a fraction and is printed as a percentage, 0.5 as 50.0 %; MRR stays a fraction.
void printRow(const char* ranker, const char* reports, const testsupport::EvaluationFigures& f) {
    std::printf("| %s | %s | %zu | %.1f %% | %.1f %% | %.1f %% | %.3f |\n", ranker, reports,
                f.reports, 100 * f.recallAt1, 100 * f.recallAt3, 100 * f.recallAt5, f.mrrAt5);
}

// The view borrows the array's bytes, so the array has to outlive it; a temporary passed here
// would leave it dangling once the full expression ends.
std::string_view view(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace

int printEvaluation(const QString& path, bool tuningOnly, const QStringList& settings) {
    const testsupport::EvaluationSet set = testsupport::readEvaluationSet(path);
    if (set.entries.empty() || set.reports.empty()) {
        std::fprintf(stderr, "cannot read the evaluation set %s\n", qPrintable(path));
        return 1;
    }
    // Settings apply in order over the default weights, so a name given twice keeps its last
    // value. They reach the answer ranking alone; the reference keeps its constants.
    knowledge::RankingWeights weights;
    for (const QString& setting : settings) {
        if (!setWeight(weights, setting)) {
            std::fprintf(stderr, "unknown setting %s\n", qPrintable(setting));
            return 1;
        }
    }
    const auto matching = knowledge::SearchMatching::Folded;
    knowledge::RankingLoader loader(matching, nullptr);
    Bm25Reference reference(matching);
    for (const auto& entry : set.entries) {
        // Named arrays keep the bytes alive for both add calls, which get views of the same UTF-8
        // text.
        const QByteArray question = entry.question.toUtf8(), answer = entry.answer.toUtf8();
        loader.add(entry.key, view(question), view(answer));
        reference.add(entry.key, view(question), view(answer));
    }
    const auto index = loader.finish();
    const auto ranking = [&](const QString& text) {
        std::vector<std::int64_t> keys;
        // The weights go in with each query, not into the index. Five keys are enough, as no
        // printed figure looks beyond rank 5.
        for (const auto& ranked : index->rank(text, 5, weights))
            keys.push_back(ranked.key);
        return keys;
    };
    const auto baseline = [&](const QString& text) {
        std::vector<std::int64_t> keys;
        for (const auto& ranked : reference.rank(text, 5))
            keys.push_back(ranked.key);
        return keys;
    };
    // Each report passes exactly one of the first two filters, so the "all" rows cover both
    // groups.
    const auto tuning = [](const testsupport::EvaluationReport& r) { return !r.heldOut; };
    const auto heldOut = [](const testsupport::EvaluationReport& r) { return r.heldOut; };
    const auto all = [](const testsupport::EvaluationReport&) { return true; };
    std::printf("%zu entries, %zu reports\n\n", set.entries.size(), set.reports.size());
    std::printf("| ranking | reports | n | recall@1 | recall@3 | recall@5 | MRR@5 |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    if (tuningOnly) {
        printRow("answer ranking", "tuning", testsupport::evaluate(set.reports, ranking, tuning));
        printRow("BM25 reference", "tuning", testsupport::evaluate(set.reports, baseline, tuning));
        for (const auto& report : set.reports) {
            if (report.heldOut)
                continue;
            // A miss is any report whose wanted key is not first, even if it stands second, or for
            // which nothing was ranked. The reference's keys are printed beside it, so one line
            // shows whether plain bigrams did better.
            const auto keys = ranking(report.text);
            if (!keys.empty() && keys.front() == report.answer)
                continue;
            const auto theirs = baseline(report.text);
            std::printf("(reference:");
            for (const auto key : theirs)
                std::printf(" %lld", static_cast<long long>(key));
            std::printf(") ");
            std::printf("miss: want %lld got", static_cast<long long>(report.answer));
            for (const auto key : keys)
                std::printf(" %lld", static_cast<long long>(key));
            // left() returns a copy, so replacing the line breaks, which keeps a miss on one line,
            // does not alter the report.
            std::printf("  %s\n", qPrintable(report.text.left(40).replace(QStringLiteral("\r\n"),
                                                                          QStringLiteral(" "))));
        }
        return 0;
    }
    printRow("answer ranking", "held out", testsupport::evaluate(set.reports, ranking, heldOut));
    printRow("BM25 reference", "held out", testsupport::evaluate(set.reports, baseline, heldOut));
    printRow("answer ranking", "all", testsupport::evaluate(set.reports, ranking, all));
    printRow("BM25 reference", "all", testsupport::evaluate(set.reports, baseline, all));
    return 0;
}

} // namespace suggestbench
