// The knowledge window's keyword search against the bare engine running the same statement, on
// generated stores of 10,000 to 1,000,000 entries. Prints a Markdown table.
#include "BareQuery.h"
#include "GeneratedStore.h"
#include "WindowSearch.h"
#include "knowledge/KnowledgeStore.h"

#include <QApplication>
#include <QCommandLineParser>
#include <algorithm>
#include <cstdio>
#include <vector>

using knowledge::SearchInput;
using searchbench::Elapsed;

namespace {

struct Query {
    const char* label;
    SearchInput input;
};

// Words a desk user types, with hit counts from a tenth to about a quarter of the entries.
std::vector<Query> queries() {
    std::vector<Query> list(3);
    list[0].label = "パスワード";
    list[0].input.keywords = {QStringLiteral("パスワード"), {}, {}};
    list[1].label = "プリンター AND エラー";
    list[1].input.keywords = {QStringLiteral("プリンター"), QStringLiteral("エラー"), {}};
    list[1].input.andChosen = {true, false};
    list[2].label = "ディスプレイ OR モニター AND 再起動";
    list[2].input.keywords = {QStringLiteral("ディスプレイ"), QStringLiteral("モニター"),
                              QStringLiteral("再起動")};
    list[2].input.andChosen = {false, true};
    return list;
}

// The store's own search as the window's worker thread runs it, here on the calling thread and
// without the window: tells the cost of reading rows into entries from the cost of listing them.
platform::Result<Elapsed> storeSearch(knowledge::KnowledgeStore& store,
                                      const knowledge::SqlStatement& statement) {
    const searchbench::Stopwatch clock;
    std::vector<knowledge::Entry> entries;
    if (auto searched = store.search(
            statement, [&](knowledge::Entry&& entry) { entries.push_back(std::move(entry)); });
        !searched)
        return searched.error();
    return clock.elapsed();
}

struct Samples {
    std::vector<Elapsed> runs;
    double median(double Elapsed::*field) const {
        std::vector<double> values;
        for (const Elapsed& run : runs)
            values.push_back(run.*field);
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }
};

struct Line {
    int entries;
    const char* query;
    std::int64_t hits;
    Samples bare, store, windowFilled, window;
    searchbench::HeapRun heap;
};

double mib(std::int64_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void print(const std::vector<Line>& lines, int repeats) {
    std::printf(
        "\nMedians of %d runs; wall-clock seconds, CPU seconds of the process in brackets.\n\n",
        repeats);
    std::printf("| entries | query | hits | bare query | store search | window: list filled |"
                " window: shown | window / bare (wall) | window / bare (CPU) |\n");
    std::printf("|---:|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Line& line : lines) {
        const double bareWall = line.bare.median(&Elapsed::wall);
        const double bareCpu = line.bare.median(&Elapsed::cpu);
        const double windowWall = line.window.median(&Elapsed::wall);
        const double windowCpu = line.window.median(&Elapsed::cpu);
        std::printf("| %d | %s | %lld (%.1f %%) | %.3f (%.3f) | %.3f (%.3f) | %.3f (%.3f) |"
                    " %.3f (%.3f) | %.2f | %.2f |\n",
                    line.entries, line.query, static_cast<long long>(line.hits),
                    100.0 * static_cast<double>(line.hits) / line.entries, bareWall, bareCpu,
                    line.store.median(&Elapsed::wall), line.store.median(&Elapsed::cpu),
                    line.windowFilled.median(&Elapsed::wall),
                    line.windowFilled.median(&Elapsed::cpu), windowWall, windowCpu,
                    windowWall / bareWall, windowCpu / bareCpu);
    }
    std::printf("\nMemory of the listed result: allocator bytes in use after the search minus "
                "before it (list emptied first), against the UTF-16 size of the listed texts.\n\n");
    std::printf("| entries | query | listed text (MiB) | heap growth (MiB) | growth / text |"
                " peak growth / text |\n");
    std::printf("|---:|---|---:|---:|---:|---:|\n");
    for (const Line& line : lines) {
        const double text = static_cast<double>(line.heap.listedTextBytes);
        std::printf("| %d | %s | %.1f | %.1f | %.2f | %.2f |\n", line.entries, line.query,
                    mib(line.heap.listedTextBytes), mib(line.heap.heapGrowth),
                    static_cast<double>(line.heap.heapGrowth) / text,
                    static_cast<double>(line.heap.heapPeakGrowth) / text);
    }
    std::fflush(stdout);
}

int fail(const QString& what) {
    std::fprintf(stderr, "search_bench: %s\n", what.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Keyword search: the knowledge window against the bare engine"));
    parser.addHelpOption();
    const QCommandLineOption sizesOption(
        QStringLiteral("sizes"), QStringLiteral("Comma-separated store sizes."),
        QStringLiteral("list"), QStringLiteral("10000,100000,1000000"));
    const QCommandLineOption repeatsOption(QStringLiteral("repeats"),
                                           QStringLiteral("Timed runs of each search."),
                                           QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption storesOption(
        QStringLiteral("stores"), QStringLiteral("Folder that caches the generated stores."),
        QStringLiteral("folder"), QStringLiteral(KWIB_BENCH_STORE_DIR));
    parser.addOptions({sizesOption, repeatsOption, storesOption});
    parser.process(app);
    const int repeats = std::max(1, parser.value(repeatsOption).toInt());

    std::vector<Line> lines;
    for (const QString& sizeText : parser.value(sizesOption).split(QLatin1Char(','))) {
        const int entries = sizeText.toInt();
        if (entries <= 0)
            return fail(QStringLiteral("bad size: ") + sizeText);
        std::fprintf(stderr, "store of %d entries...\n", entries);
        auto settings =
            searchbench::generatedStore(parser.value(storesOption), entries, [](int done) {
                std::fprintf(stderr, "  %d entries written\n", done);
            });
        if (!settings)
            return fail(settings.error().message);
        auto bare = searchbench::BareConnection::open(settings.value());
        if (!bare)
            return fail(bare.error().message);
        auto store = knowledge::KnowledgeStore::open(settings.value());
        if (!store)
            return fail(store.error().message);
        auto window = searchbench::WindowSearch::open(settings.value());
        if (!window)
            return fail(window.error().message);

        for (const Query& query : queries()) {
            const knowledge::SqlStatement statement = knowledge::buildSearchStatement(query.input);
            // One untimed run of each fills the operating system's file cache for all.
            auto warm = bare.value().run(statement);
            if (!warm)
                return fail(warm.error().message);
            if (auto warmWindow = window.value()->run(query.input); !warmWindow)
                return fail(warmWindow.error().message);

            Line line{entries, query.label, warm.value().rows, {}, {}, {}, {}, {}};
            // Interleaved, so a machine that gets busier meanwhile slows all three alike.
            for (int i = 0; i < repeats; ++i) {
                auto shown = window.value()->run(query.input);
                if (!shown)
                    return fail(shown.error().message);
                auto stepped = bare.value().run(statement);
                if (!stepped)
                    return fail(stepped.error().message);
                auto read = storeSearch(store.value(), statement);
                if (!read)
                    return fail(read.error().message);
                if (shown.value().rows != stepped.value().rows)
                    return fail(QStringLiteral("the window listed %1 rows, the engine gave %2")
                                    .arg(shown.value().rows)
                                    .arg(stepped.value().rows));
                line.window.runs.push_back(shown.value().time);
                line.windowFilled.runs.push_back(shown.value().filled);
                line.bare.runs.push_back(stepped.value().time);
                line.store.runs.push_back(read.value());
            }
            auto heap = window.value()->measureHeap(query.input);
            if (!heap)
                return fail(heap.error().message);
            line.heap = heap.value();
            std::fprintf(stderr, "  %s: %lld hits, bare %.3f s, window %.3f s\n", query.label,
                         static_cast<long long>(line.hits), line.bare.median(&Elapsed::wall),
                         line.window.median(&Elapsed::wall));
            lines.push_back(std::move(line));
        }
    }
    print(lines, repeats);
    return 0;
}
