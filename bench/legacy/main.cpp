// Converting an old Access knowledge base: our conversion against mdb-export of the same table to
// /dev/null, both as whole processes, in the same run. legacy_bench [RUNS]
//
// A conversion also makes a new encrypted store, whose key derivation costs the same whatever
// the file holds; that one-off opening is measured on its own, and the cost per entry is given
// both for the whole conversion and beyond that opening. mdb-export's figures are its whole
// process: it has no such opening to leave out.
#include "ChildRun.h"
#include "knowledge/KnowledgeStore.h"
#include "knowledge/LegacyConversion.h"
#include "platform/legacy/LegacyTableReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct Figure {
    double seconds = 0; // median
    long peakKiB = 0;   // largest
};

Figure medianOf(int runs, const std::function<std::pair<double, long>()>& once) {
    std::vector<double> times;
    Figure figure;
    for (int i = 0; i < runs; ++i) {
        const auto [seconds, peak] = once();
        times.push_back(seconds);
        figure.peakKiB = std::max(figure.peakKiB, peak);
    }
    std::sort(times.begin(), times.end());
    figure.seconds = times[times.size() / 2];
    return figure;
}

double secondsOf(const std::function<void()>& work) {
    QElapsedTimer clock;
    clock.start();
    work();
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

knowledge::StoreSettings storeIn(const QString& folder) {
    knowledge::StoreSettings settings;
    settings.folder = folder;
    settings.password = QStringLiteral("30417265");
    return settings;
}

void fail(const char* what) {
    std::fprintf(stderr, "legacy_bench: %s\n", what);
    std::exit(1);
}

void benchmark(const QString& mdbExport, const QString& name, int runs) {
    const QString sample = QDir(QStringLiteral(KWIB_LEGACY_FIXTURES)).filePath(name);
    std::int64_t entries = 0;
    {
        auto reader =
            platform::LegacyTableReader::open(sample, QStringLiteral("T_Kwib"),
                                              {QStringLiteral("連番"), QStringLiteral("質問"),
                                               QStringLiteral("回答"), QStringLiteral("資料")});
        if (!reader)
            fail("the sample cannot be read");
        entries = reader->facts().rowCount;
    }

    const Figure exported = medianOf(runs, [&] {
        const auto run =
            legacybench::runChild(mdbExport, {sample, QStringLiteral("T_Kwib")}, QDir::tempPath());
        if (run.status != 0)
            fail("mdb-export failed");
        return std::pair(run.seconds, run.peakKiB);
    });
    const Figure imported = medianOf(runs, [&] {
        QTemporaryDir folder;
        const auto run =
            legacybench::runChild(QStringLiteral(KWIB_PROGRAM),
                                  {QStringLiteral("--import-legacy"), sample}, folder.path());
        if (run.status != 0)
            fail("kwib --import-legacy failed");
        return std::pair(run.seconds, run.peakKiB);
    });
    const Figure converted = medianOf(runs, [&] {
        QTemporaryDir folder;
        const auto settings = storeIn(folder.path());
        QFile::copy(sample, settings.path());
        bool ok = false;
        const double seconds =
            secondsOf([&] { ok = knowledge::convertLegacyStore(settings, {}).ok(); });
        if (!ok)
            fail("the conversion failed");
        return std::pair(seconds, 0L);
    });
    const Figure newStore = medianOf(runs, [&] {
        QTemporaryDir folder;
        const auto settings = storeIn(folder.path());
        return std::pair(secondsOf([&] { (void)knowledge::KnowledgeStore::open(settings); }), 0L);
    });
    const Figure readOnly = medianOf(runs, [&] {
        return std::pair(secondsOf([&] {
                             auto reader = platform::LegacyTableReader::open(
                                 sample, QStringLiteral("T_Kwib"),
                                 {QStringLiteral("連番"), QStringLiteral("質問"),
                                  QStringLiteral("回答"), QStringLiteral("資料")});
                             (void)reader->readRows(
                                 [](const platform::LegacyRow&) { return true; });
                         }),
                         0L);
    });

    const auto perEntry = [&](double seconds) {
        return seconds * 1000 / static_cast<double>(entries);
    };
    const double opening = newStore.seconds;
    const double beyondOpening = std::max(0.0, imported.seconds - opening);
    const double inProcessBeyond = std::max(0.0, converted.seconds - opening);
    std::printf("\n%s: %lld entries, median of %d runs\n", qPrintable(name),
                static_cast<long long>(entries), runs);
    std::printf("  %-52s %9s %10s %9s %8s\n", "", "ms", "ms/entry", "peak KiB", "ratio");
    std::printf("  whole conversion, as whole processes\n");
    std::printf("  %-52s %9.2f %10.3f %9ld\n", "  mdb-export T_Kwib > /dev/null",
                exported.seconds * 1000, perEntry(exported.seconds), exported.peakKiB);
    std::printf("  %-52s %9.2f %10.3f %9ld %7.2fx\n", "  kwib --import-legacy",
                imported.seconds * 1000, perEntry(imported.seconds), imported.peakKiB,
                imported.seconds / exported.seconds);
    std::printf("  %-52s %9.2f\n", "the new store's one-off opening (its key derivation)",
                opening * 1000);
    std::printf(
        "  per entry beyond that opening (goal: at most 2 x mdb-export's time per entry)\n");
    std::printf("  %-52s %9.2f %10.3f %9s %7.2fx\n", "  kwib --import-legacy, less the opening",
                beyondOpening * 1000, perEntry(beyondOpening), "",
                beyondOpening / exported.seconds);
    std::printf("  %-52s %9.2f %10.3f %9s %7.2fx\n",
                "  the conversion in process, less the opening", inProcessBeyond * 1000,
                perEntry(inProcessBeyond), "", inProcessBeyond / exported.seconds);
    std::printf("  %-52s %9.2f %10.3f\n", "  of it: reading the old file's rows",
                readOnly.seconds * 1000, perEntry(readOnly.seconds));
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 30;
    const QString mdbExport = QStandardPaths::findExecutable(QStringLiteral("mdb-export"));
    if (mdbExport.isEmpty())
        fail("mdb-export is missing (Debian package mdbtools)");
    benchmark(mdbExport, QStringLiteral("kwib-jet4-password.mdb"), runs);
    benchmark(mdbExport, QStringLiteral("kwib-jet4-overflow.mdb"), runs);
    return 0;
}
