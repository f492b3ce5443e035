// The knowledge window's keyword search over its index against the bare engine running the
// statement and against a one-thread memmem scan of the texts in memory, on generated stores of
// 10,000 to 1,000,000 entries; with what the index costs to build and hold. Prints Markdown.
#include "BareQuery.h"
#include "GeneratedStore.h"
#include "MemmemFloor.h"
#include "ResidentMemory.h"
#include "WindowSearch.h"
#include "bench/common/Median.h"
#include "knowledge/store/KnowledgeStore.h"
#include "platform/desktop/FontConfiguration.h"

#include <QApplication>
#include <QCommandLineParser>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using bench::Elapsed;
using knowledge::SearchInput;

namespace {

// The label points to a string literal, so it outlives the temporary vectors that queries()
// returns; a Line can keep the bare pointer.
struct Query {
    const char* label;
    SearchInput input;
};

// Words a desk user types, with hit counts from a tenth to about a quarter of the entries.
std::vector<Query> queries() {
    // Called afresh wherever the queries are needed. The order must stay the same from call to
    // call, because main pairs the lines it built from one call with the queries of another by
    // position.
    std::vector<Query> list(3);
    list[0].label = "パスワード";
    list[0].input.keywords = {QStringLiteral("パスワード"), {}, {}};
    list[1].label = "プリンター AND エラー";
    list[1].input.keywords = {QStringLiteral("プリンター"), QStringLiteral("エラー"), {}};
    // andChosen[0] joins the first and second keywords, andChosen[1] the second and third. The
    // third keyword is empty here, so the second flag has nothing to join.
    list[1].input.andChosen = {true, false};
    list[2].label = "ディスプレイ OR モニター AND 再起動";
    list[2].input.keywords = {QStringLiteral("ディスプレイ"), QStringLiteral("モニター"),
                              QStringLiteral("再起動")};
    // The one query that mixes OR with AND. How the two group changes the hit count, so the
    // comparison of counts in main also checks that the engine, the index, the window and the
    // memmem scan group them alike.
    list[2].input.andChosen = {false, true};
    return list;
}

// The index's own search as the window's worker runs it, on the calling thread and without the
// window: tells the cost of the scan from the cost of listing its hits.
platform::Result<Elapsed> indexSearch(knowledge::KnowledgeStore& store,
                                      const knowledge::SearchInput& input, std::int64_t* hits) {
    const bench::Stopwatch clock;
    auto found = store.search(input);
    // On failure *hits keeps its old value; the caller stops the program then and never reads it.
    if (!found)
        return found.error();
    *hits = static_cast<std::int64_t>(found.value().positions.size());
    // The time is read while the result is still alive, so freeing the found positions is not part
    // of it.
    return clock.elapsed();
}

struct Samples {
    std::vector<Elapsed> runs;
    // Takes the median of one field, chosen by member pointer: &Elapsed::wall or &Elapsed::cpu.
    // The two are ranked separately, so the wall and CPU figures printed side by side may come
    // from different runs.
    double median(double Elapsed::*field) const {
        std::vector<double> values;
        for (const Elapsed& run : runs)
            values.push_back(run.*field);
        return bench::median(std::move(values));
    }
};

// One store size with one query: a row of the first table and, through heap, a row of the last. It
// is filled in two stages: hits and index while main holds a store of its own, the rest once the
// window is open.
struct Line {
    int entries;
    const char* query;
    std::int64_t hits;
    // The index samples are taken before the window exists, in a block of their own, so a change
    // in the machine's load can affect them differently from the other four, which are taken in
    // turn.
    Samples bare, floor, index, windowFilled, window;
    searchbench::HeapRun heap;
};

// What the index costs for one store size.
struct IndexCost {
    int entries = 0;
    std::size_t textBytes = 0;       // UTF-8 bytes of every stored question, answer, materials
    std::size_t indexBytes = 0;      // what the snapshot holds
    std::int64_t residentGrowth = 0; // resident set size after the build minus before
    double build = 0;                // building the index from the store
    double reload = 0;            // bringing it in step after another connection changed one entry
    double firstWindowSearch = 0; // the first search of a window just shown: waits for its build
};

// Bytes to MiB: 1,572,864 gives 1.5.
double mib(std::int64_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// Runs once, after the last store size is done, so a failure on the way leaves standard output
// without any table. repeats is only quoted in the caption.
void print(const std::vector<Line>& lines, const std::vector<IndexCost>& costs, int repeats) {
    std::printf("\nMedians of %d runs; wall-clock seconds, CPU seconds of the process in brackets."
                " memmem: one thread over the unfolded texts in memory.\n\n",
                repeats);
    std::printf("| entries | query | hits | bare query | memmem floor | index search |"
                " window: list filled | window: shown | bare / window | window / memmem |\n");
    std::printf("|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Line& line : lines) {
        const double bareWall = line.bare.median(&Elapsed::wall);
        const double windowWall = line.window.median(&Elapsed::wall);
        const double floorWall = line.floor.median(&Elapsed::wall);
        // Both ratios use the wall time until the result is drawn, not until the list is filled.
        // With bare 1.2 s, window 0.06 s and memmem 0.05 s they print 20 and 1.20: the first above
        // 1 means the window beats the bare query, the second above 1 that it is slower than the
        // plain scan. CPU time counts all threads, so a bracketed figure can exceed the wall time
        // before it.
        std::printf("| %d | %s | %lld (%.1f %%) | %.3f (%.3f) | %.4f (%.4f) | %.4f (%.4f) |"
                    " %.4f (%.4f) | %.4f (%.4f) | %.0f | %.2f |\n",
                    line.entries, line.query, static_cast<long long>(line.hits),
                    100.0 * static_cast<double>(line.hits) / line.entries, bareWall,
                    line.bare.median(&Elapsed::cpu), floorWall, line.floor.median(&Elapsed::cpu),
                    line.index.median(&Elapsed::wall), line.index.median(&Elapsed::cpu),
                    line.windowFilled.median(&Elapsed::wall),
                    line.windowFilled.median(&Elapsed::cpu), windowWall,
                    line.window.median(&Elapsed::cpu), bareWall / windowWall,
                    windowWall / floorWall);
    }
    std::printf("\nThe index: built after start, its bytes against the UTF-8 size of the stored "
                "texts, and brought in step after another connection rewrote one entry.\n\n");
    std::printf("| entries | stored text (MiB) | index (MiB) | index / text |"
                " resident growth (MiB) | build (s) | first window search (s) | reload (s) |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const IndexCost& cost : costs) {
        std::printf("| %d | %.1f | %.1f | %.2f | %.1f | %.2f | %.2f | %.2f |\n", cost.entries,
                    mib(static_cast<std::int64_t>(cost.textBytes)),
                    mib(static_cast<std::int64_t>(cost.indexBytes)),
                    static_cast<double>(cost.indexBytes) / static_cast<double>(cost.textBytes),
                    mib(cost.residentGrowth), cost.build, cost.firstWindowSearch, cost.reload);
    }
    std::printf("\nListing a result: allocator bytes in use after the search minus before it "
                "(list emptied first), per hit.\n\n");
    std::printf("| entries | query | hits | heap growth (KiB) | per hit (bytes) |"
                " peak growth per hit (bytes) |\n");
    std::printf("|---:|---|---:|---:|---:|---:|\n");
    for (const Line& line : lines) {
        // Never zero: measureHeap fails unless the first row is selected, so a line that gets here
        // has at least one row to divide by.
        const double hits = static_cast<double>(line.heap.rows);
        // Growth of 1,048,576 bytes over 1,024 rows prints as 1024.0 KiB and 1024.0 bytes per hit.
        std::printf("| %d | %s | %lld | %.1f | %.1f | %.1f |\n", line.entries, line.query,
                    static_cast<long long>(line.heap.rows),
                    static_cast<double>(line.heap.heapGrowth) / 1024.0,
                    static_cast<double>(line.heap.heapGrowth) / hits,
                    static_cast<double>(line.heap.heapPeakGrowth) / hits);
    }
    std::fflush(stdout);
}

// Returns the exit code, so main can report and leave in one statement. Messages and progress go
// to stderr, which keeps the Markdown on stdout free of them when it is redirected to a file.
int fail(const QString& what) {
    std::fprintf(stderr, "search_bench: %s\n", what.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin as it is constructed. A value
    // already set in the environment wins, for instance to watch the window on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The list and the boxes in the program's own font: what they cost to lay out depends on it.
    platform::setProgramFont();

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
    // Text that is not a number converts to 0 and, like a negative number, becomes 1, so the
    // medians have at least one sample.
    const int repeats = std::max(1, parser.value(repeatsOption).toInt());

    std::vector<Line> lines;
    std::vector<IndexCost> costs;
    for (const QString& sizeText : parser.value(sizesOption).split(QLatin1Char(','))) {
        const int entries = sizeText.toInt();
        // toInt gives 0 for text that is not a number, so this also catches an empty item, as in
        // "10000,,100000". Sizes are checked as their turn comes: the ones before a bad item have
        // been measured by then, but are not printed.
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
        // The file cache filled once for all that follows.
        if (auto warm = bare.value().run(knowledge::buildSearchStatement({})); !warm)
            return fail(warm.error().message);

        IndexCost cost;
        cost.entries = entries;
        std::vector<Line> sized;
        // Declared outside the block below because the scan is built from that block's index yet
        // runs later, beside the window.
        std::unique_ptr<searchbench::MemmemFloor> floor;
        {
            // This store lives only to the end of the block, so its own handle on the index is
            // gone before the window opens a store for itself.
            auto store = knowledge::KnowledgeStore::open(settings.value());
            if (!store)
                return fail(store.error().message);
            const std::int64_t residentBefore = searchbench::residentBytes();
            const bench::Stopwatch building;
            if (auto built = store->prepareIndex(); !built)
                return fail(built.error().message);
            // The clock is read before the resident size, so taking that reading is not counted as
            // build time.
            cost.build = building.elapsed().wall;
            cost.residentGrowth = searchbench::residentBytes() - residentBefore;
            cost.textBytes = store->index()->textBytes();
            cost.indexBytes = store->index()->memoryBytes();
            floor = std::make_unique<searchbench::MemmemFloor>(*store->index());

            auto other = knowledge::KnowledgeStore::connect(settings.value());
            if (!other)
                return fail(other.error().message);
            // Taken before the rewrite, which puts the same texts back: the index has a change to
            // follow, but the keywords still hit the same entries and the counts compared further
            // down stay equal.
            const knowledge::Entry first = store->index()->entry(0);
            if (auto rewritten =
                    other->rewriteEntry(first.連番, first.質問, first.回答, first.資料);
                !rewritten)
                return fail(rewritten.error().message);
            // Started after the rewrite, so only the second prepareIndex is timed, not the other
            // connection's write.
            const bench::Stopwatch reloading;
            if (auto reloaded = store->prepareIndex(); !reloaded)
                return fail(reloaded.error().message);
            cost.reload = reloading.elapsed().wall;

            // The index search alone, before the window holds an index of its own.
            for (const Query& query : queries()) {
                // The zero is the hit count, which indexSearch sets; the empty braces are the five
                // sample sets and the heap run, in the order Line declares them.
                Line line{entries, query.label, 0, {}, {}, {}, {}, {}, {}};
                for (int i = 0; i < repeats; ++i) {
                    auto searched = indexSearch(store.value(), query.input, &line.hits);
                    if (!searched)
                        return fail(searched.error().message);
                    line.index.runs.push_back(searched.value());
                }
                sized.push_back(std::move(line));
            }
        }

        // Started before the window is opened, so the figure covers opening the store and showing
        // the window as well as the search.
        const bench::Stopwatch starting;
        auto window = searchbench::WindowSearch::open(settings.value());
        if (!window)
            return fail(window.error().message);
        // This run goes into the index costs and not into the window's samples; otherwise the wait
        // for the index build would be counted as search time.
        auto first = window.value()->run(queries()[0].input);
        if (!first)
            return fail(first.error().message);
        cost.firstWindowSearch = starting.elapsed().wall;
        costs.push_back(cost);

        const auto all = queries();
        for (std::size_t q = 0; q < all.size(); ++q) {
            const Query& query = all[q];
            Line& line = sized[q];
            // Built once outside the loop, so making the SQL text is not part of the bare query's
            // time.
            const knowledge::SqlStatement statement = knowledge::buildSearchStatement(query.input);
            // Interleaved, so a machine that gets busier meanwhile slows all three alike.
            for (int i = 0; i < repeats; ++i) {
                auto shown = window.value()->run(query.input);
                if (!shown)
                    return fail(shown.error().message);
                auto stepped = bare.value().run(statement);
                if (!stepped)
                    return fail(stepped.error().message);
                const auto scanned = floor->run(query.input);
                // The times are only comparable if the four found the same number of rows, so a
                // difference ends the benchmark. Only counts are compared here, not which entries
                // were found.
                if (shown.value().rows != stepped.value().rows ||
                    scanned.hits != stepped.value().rows || line.hits != stepped.value().rows)
                    return fail(QStringLiteral("the window listed %1 rows, the index found %2, "
                                               "memmem %3, the engine gave %4")
                                    .arg(shown.value().rows)
                                    .arg(line.hits)
                                    .arg(scanned.hits)
                                    .arg(stepped.value().rows));
                line.window.runs.push_back(shown.value().time);
                line.windowFilled.runs.push_back(shown.value().filled);
                line.bare.runs.push_back(stepped.value().time);
                line.floor.runs.push_back(scanned.time);
            }
            // Kept out of the timed loop: it runs an extra search to empty the list and samples
            // the allocator while it waits, which would disturb the times.
            auto heap = window.value()->measureHeap(query.input);
            if (!heap)
                return fail(heap.error().message);
            line.heap = heap.value();
            std::fprintf(stderr, "  %s: %lld hits, bare %.3f s, memmem %.4f s, window %.4f s\n",
                         query.label, static_cast<long long>(line.hits),
                         line.bare.median(&Elapsed::wall), line.floor.median(&Elapsed::wall),
                         line.window.median(&Elapsed::wall));
            // The line is moved out of sized, so it must not be read there after this; the
            // progress message above still needs it.
            lines.push_back(std::move(line));
        }
    }
    print(lines, costs, repeats);
    return 0;
}
