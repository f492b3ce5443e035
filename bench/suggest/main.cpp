// The answer suggestions' benchmark. With --evaluate: both rankings' quality on the labelled
// set (see Evaluation.h). Otherwise, for generated knowledge bases of each size: the ranking
// index's build time, its memory against the UTF-8 size of the texts, and the time to rank
// report texts of 20, 200 and 2,000 characters (as --suggest ranks them, on the calling thread
// with the thread pool), beside the BM25 bigram reference ranking the same texts in the same run.
// With --store FOLDER, also the index built through StoreSuggestions::prepare() from a generated
// store of each size (the rows read from the file as at the program's start) and suggest()
// in full (ranking, then the suggested entries read back by key).
#include "Bm25Reference.h"
#include "Evaluation.h"
#include "GeneratedStore.h"
#include "ResidentMemory.h"
#include "SupportDeskText.h"
#include "bench/common/Stopwatch.h"
#include "knowledge/search/RankingIndex.h"
#include "knowledge/store/StoreSuggestions.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using bench::Stopwatch;

std::string_view view(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Report texts of about `length` characters, from the same generator with another seed: a
// question and its answer, as a report describes a problem and what was tried.
std::vector<QString> reports(int length, int count, std::uint64_t seed) {
    searchbench::SupportDeskText text(seed);
    std::vector<QString> made;
    while (static_cast<int>(made.size()) < count) {
        QString report = QStringLiteral("お疲れ様です。\r\n") + text.question();
        while (report.size() < length)
            report += QStringLiteral("\r\n") + text.answer();
        made.push_back(report.left(length));
    }
    return made;
}

struct Percentiles {
    double p50 = 0, p95 = 0;
};

Percentiles percentiles(std::vector<double> milliseconds) {
    std::sort(milliseconds.begin(), milliseconds.end());
    const auto at = [&](double share) {
        return milliseconds[std::min(milliseconds.size() - 1,
                                     static_cast<std::size_t>(share * milliseconds.size()))];
    };
    return {at(0.5), at(0.95)};
}

template <typename Rank> Percentiles timeAll(const std::vector<QString>& texts, Rank rank) {
    std::vector<double> times;
    for (const QString& text : texts) {
        Stopwatch clock;
        rank(text);
        times.push_back(clock.elapsed().wall * 1000);
    }
    return percentiles(std::move(times));
}

void benchSize(int entries, int texts, const QString& storeFolder) {
    std::fprintf(stderr, "generating %d entries\n", entries);
    searchbench::SupportDeskText text(1);
    std::vector<std::pair<QByteArray, QByteArray>> rows;
    rows.reserve(static_cast<std::size_t>(entries));
    std::size_t textBytes = 0;
    for (int i = 0; i < entries; ++i) {
        QByteArray question = text.question().toUtf8();
        QByteArray answer = text.answer().toUtf8();
        textBytes += static_cast<std::size_t>(question.size() + answer.size());
        rows.emplace_back(std::move(question), std::move(answer));
    }

    std::fprintf(stderr, "building the ranking index\n");
    const std::int64_t residentBefore = searchbench::residentBytes();
    Stopwatch build;
    knowledge::RankingLoader loader(knowledge::SearchMatching::Folded, nullptr);
    for (std::size_t i = 0; i < rows.size(); ++i)
        loader.add(static_cast<std::int64_t>(i + 1), view(rows[i].first), view(rows[i].second));
    const auto index = loader.finish();
    const auto built = build.elapsed();
    const std::int64_t residentAfter = searchbench::residentBytes();

    std::fprintf(stderr, "building the BM25 reference\n");
    Stopwatch referenceBuild;
    suggestbench::Bm25Reference reference(knowledge::SearchMatching::Folded);
    for (std::size_t i = 0; i < rows.size(); ++i)
        reference.add(static_cast<std::int64_t>(i + 1), view(rows[i].first), view(rows[i].second));
    const double referenceBuilt = referenceBuild.elapsed().wall;

    std::printf("\n### %d entries (nproc %d)\n\n", entries, QThread::idealThreadCount());
    std::printf("Texts: %.1f MB of UTF-8. Ranking index: %.1f MB (%.2f x the texts), resident "
                "growth %.1f MB; built in %.2f s wall, %.2f s CPU, from texts in memory. BM25 "
                "reference: %.1f MB, built in %.2f s on one thread.\n\n",
                static_cast<double>(textBytes) / 1e6,
                static_cast<double>(index->memoryBytes()) / 1e6,
                static_cast<double>(index->memoryBytes()) / static_cast<double>(textBytes),
                static_cast<double>(residentAfter - residentBefore) / 1e6, built.wall, built.cpu,
                static_cast<double>(reference.memoryBytes()) / 1e6, referenceBuilt);
    std::printf(
        "| report | texts | ranking p50 | ranking p95 | BM25 reference p50 | BM25 reference "
        "p95 |\n|---|---|---|---|---|---|\n");
    for (const int length : {20, 200, 2000}) {
        const auto made = reports(length, texts, 1000 + static_cast<std::uint64_t>(length));
        // One pass first, so that both start with the pool's threads running and the pages in.
        for (std::size_t i = 0; i < 5 && i < made.size(); ++i) {
            (void)index->rank(made[i], 5);
            (void)reference.rank(made[i], 5);
        }
        const Percentiles ours = timeAll(made, [&](const QString& t) { (void)index->rank(t, 5); });
        const Percentiles theirs =
            timeAll(made, [&](const QString& t) { (void)reference.rank(t, 5); });
        std::printf("| %d characters | %d | %.1f ms | %.1f ms | %.1f ms | %.1f ms |\n", length,
                    texts, ours.p50, ours.p95, theirs.p50, theirs.p95);
    }
    std::fflush(stdout);

    if (storeFolder.isEmpty())
        return;
    rows.clear();
    rows.shrink_to_fit();
    auto settings = searchbench::generatedStore(storeFolder, entries, [](int done) {
        if (done % 100000 == 0)
            std::fprintf(stderr, "store: %d entries\n", done);
    });
    if (!settings) {
        std::fprintf(stderr, "no store: %s\n", qPrintable(settings.error().message));
        return;
    }
    knowledge::StoreSuggestions suggestions(settings.value());
    const std::int64_t before = searchbench::residentBytes();
    Stopwatch prepare;
    if (auto prepared = suggestions.prepare(); !prepared) {
        std::fprintf(stderr, "prepare: %s\n", qPrintable(prepared.error().message));
        return;
    }
    const auto prepared = prepare.elapsed();
    const std::int64_t after = searchbench::residentBytes();
    std::printf("\nFrom the store's file: StoreSuggestions::prepare() %.2f s wall, %.2f s CPU, "
                "resident growth %.1f MB.\n\n",
                prepared.wall, prepared.cpu, static_cast<double>(after - before) / 1e6);
    std::printf("| report | texts | suggest() p50 | suggest() p95 |\n|---|---|---|---|\n");
    for (const int length : {20, 200, 2000}) {
        const auto made = reports(length, texts, 2000 + static_cast<std::uint64_t>(length));
        const Percentiles full =
            timeAll(made, [&](const QString& t) { (void)suggestions.suggest(t, 5); });
        std::printf("| %d characters | %d | %.1f ms | %.1f ms |\n", length, texts, full.p50,
                    full.p95);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.value(0) == QLatin1String("--evaluate")) {
        args.removeFirst();
        const bool tuning = args.removeAll(QStringLiteral("--tuning")) > 0;
        return suggestbench::printEvaluation(QStringLiteral(KWIB_EVALUATION_SET), tuning, args);
    }
    QList<int> sizes = {100000, 1000000};
    int texts = 200;
    QString storeFolder;
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--sizes")) {
            sizes.clear();
            for (const QString& size : args[i + 1].split(QLatin1Char(',')))
                sizes.append(size.toInt());
        } else if (args[i] == QLatin1String("--texts")) {
            texts = args[i + 1].toInt();
        } else if (args[i] == QLatin1String("--store")) {
            storeFolder = args[i + 1];
        } else {
            std::fprintf(stderr, "unknown option %s\n", qPrintable(args[i]));
            return 2;
        }
    }
    std::printf("## Answer ranking: generated knowledge bases\n");
    for (const int size : sizes)
        benchSize(size, texts, storeFolder);
    return 0;
}
