// The answer suggestions' benchmark. With --evaluate: both rankings' quality on the labelled
// set (see Evaluation.h). Otherwise, for generated knowledge bases of each size: the ranking
// index's build time, its memory against the UTF-8 size of the texts, and the time to rank
// report texts of 20, 200 and 2,000 characters (as --suggest ranks them, on the calling thread
// with the thread pool), beside the BM25 bigram reference ranking the same texts in the same run.
// With --store FOLDER (--store-only FOLDER: nothing in memory), also the index built through
// StoreSuggestions::prepare() from a generated store of each size (the rows read from the file as
// at the program's start), suggest() in full (ranking, then the suggested entries read back by
// key), and the next suggest() after another connection rewrote one entry (--edits N of them).
#include "Bm25Reference.h"
#include "Evaluation.h"
#include "GeneratedStore.h"
#include "ReportTexts.h"
#include "ResidentMemory.h"
#include "SupportDeskText.h"
#include "bench/common/Stopwatch.h"
#include "knowledge/search/RankingIndex.h"
#include "knowledge/store/KnowledgeStore.h"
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
using suggestbench::Percentiles;
using suggestbench::reports;
using suggestbench::timeAll;

std::string_view view(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void benchInMemory(int entries, int texts) {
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

    std::printf("\n### %d entries in memory (nproc %d, load average %.1f)\n\n", entries,
                QThread::idealThreadCount(), suggestbench::loadAverage());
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
}

// Another program's edit of one entry, and the next suggestion after it, which reads the store
// again (every row, the terms of the changed one split anew): `edits` entries spread over the
// store each rewritten and then put back, both timed.
void benchReload(knowledge::StoreSuggestions& suggestions, const knowledge::StoreSettings& settings,
                 int entries, int edits) {
    auto other = knowledge::KnowledgeStore::connect(settings);
    if (!other) {
        std::fprintf(stderr, "other connection: %s\n", qPrintable(other.error().message));
        return;
    }
    const auto made = reports(200, 2 * edits, 4000);
    std::vector<double> times;
    for (int i = 0; i < edits; ++i) {
        const std::int64_t key = 1 + (static_cast<std::int64_t>(i) * 7919 * 104729) % entries;
        auto read = other->entriesByKey({key});
        if (!read || read.value().size() != 1) {
            std::fprintf(stderr, "entry %lld unreadable\n", static_cast<long long>(key));
            return;
        }
        const knowledge::Entry entry = read.value().front();
        for (const QString& answer :
             {entry.回答 + QStringLiteral("\r\n（追記）再起動後も同じ"), entry.回答}) {
            if (auto rewritten = other->rewriteEntry(key, entry.質問, answer, entry.資料);
                !rewritten || rewritten.value() != 1) {
                std::fprintf(stderr, "entry %lld not rewritten\n", static_cast<long long>(key));
                return;
            }
            const auto before = suggestions.index();
            const Stopwatch clock;
            if (auto found = suggestions.suggest(made[times.size()], 5); !found) {
                std::fprintf(stderr, "suggest: %s\n", qPrintable(found.error().message));
                return;
            }
            times.push_back(clock.elapsed().wall * 1000);
            // The edit must have been taken in: a new snapshot of the index.
            if (suggestions.index() == before) {
                std::fprintf(stderr, "the edit of %lld was not seen\n",
                             static_cast<long long>(key));
                return;
            }
        }
    }
    const Percentiles reload = suggestbench::percentiles(times);
    std::printf("\nAfter another connection rewrote one entry (%zu edits): the next suggest() of "
                "200 characters %.0f ms p50, %.0f ms p95, %.0f ms at most.\n",
                times.size(), reload.p50, reload.p95, reload.max);
    std::fflush(stdout);
}

// kwib --suggest's work on a generated store: the index read from the store's file by
// StoreSuggestions::prepare(), then suggest() in full (the data version check, the ranking,
// the suggested entries read back by key), then the reload after another program's edit.
void benchStore(int entries, int texts, int edits, const QString& storeFolder) {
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
    std::printf("\n### %d entries in a generated store (nproc %d, load average %.1f)\n\n"
                "StoreSuggestions::prepare() from the store's file: %.2f s wall, %.2f s CPU; the "
                "index %.1f MB, resident growth %.1f MB.\n\n",
                entries, QThread::idealThreadCount(), suggestbench::loadAverage(), prepared.wall,
                prepared.cpu, static_cast<double>(suggestions.index()->memoryBytes()) / 1e6,
                static_cast<double>(after - before) / 1e6);
    std::printf("| report | texts | suggest() p50 | suggest() p95 |\n|---|---|---|---|\n");
    for (const int length : {20, 200, 2000}) {
        const auto made = reports(length, texts, 2000 + static_cast<std::uint64_t>(length));
        const Percentiles full =
            timeAll(made, [&](const QString& t) { (void)suggestions.suggest(t, 5); });
        std::printf("| %d characters | %d | %.1f ms | %.1f ms |\n", length, texts, full.p50,
                    full.p95);
    }
    std::fflush(stdout);
    if (edits > 0)
        benchReload(suggestions, settings.value(), entries, edits);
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
    int edits = 10;
    QString storeFolder;
    bool inMemory = true;
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--sizes")) {
            sizes = suggestbench::sizeList(args[i + 1]);
        } else if (args[i] == QLatin1String("--texts")) {
            texts = args[i + 1].toInt();
        } else if (args[i] == QLatin1String("--store") ||
                   args[i] == QLatin1String("--store-only")) {
            storeFolder = args[i + 1];
            inMemory = args[i] == QLatin1String("--store");
        } else if (args[i] == QLatin1String("--edits")) {
            edits = args[i + 1].toInt();
        } else {
            std::fprintf(stderr, "unknown option %s\n", qPrintable(args[i]));
            return 2;
        }
    }
    std::printf("## Answer ranking: generated knowledge bases\n");
    for (const int size : sizes) {
        if (inMemory)
            benchInMemory(size, texts);
        if (!storeFolder.isEmpty())
            benchStore(size, texts, edits, storeFolder);
    }
    return 0;
}
