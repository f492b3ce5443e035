// Converting an old Access knowledge base: our conversion against mdb-export of the same table to
// /dev/null, both as whole processes, in the same run. legacy_bench [RUNS [LARGE_RUNS]]
// (legacy_bench --grow ENTRIES FILE only writes a grown file, e.g. to profile a conversion.)
//
// Besides the two small samples, it grows the password sample to 100,000 and 1,000,000 entries
// in a temporary folder, checks that mdb-export and our reader both read those files whole and
// alike, and measures them LARGE_RUNS times (3 unless told): there the costs that do not depend
// on the file weigh little, and a memory that grew with the file would show.
//
// A conversion also makes a new encrypted store, whose key derivation costs the same whatever
// the file holds; that one-off opening is measured on its own, and the cost per entry is given
// both for the whole conversion and beyond that opening. mdb-export's figures are its whole
// process: it has no such opening to leave out.
#include "LargeFileCheck.h"
#include "LargeLegacyFile.h"
#include "bench/common/ChildRun.h"
#include "bench/common/Median.h"
#include "bench/common/Stopwatch.h"
#include "knowledge/legacy/LegacyConversion.h"
#include "knowledge/store/KnowledgeStore.h"
#include "platform/legacy/LegacyTableReader.h"
#include "platform/legacy/MdbTableReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double secondsOf(const std::function<void()>& work) {
    const bench::Stopwatch clock;
    work();
    return clock.elapsed().wall;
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

QString fixture(const QString& name) {
    return QDir(QStringLiteral(KWIB_LEGACY_FIXTURES)).filePath(name);
}

void benchmark(const QString& mdbExport, const QString& sample, const QString& name, int runs) {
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

    // One run measures everything once, one after the other, so that a load that comes and goes
    // on the machine weighs on a run's figures alike; the cost beyond the opening is taken run by
    // run, against the opening measured in the same run.
    std::vector<double> exported, imported, converted, opening, reading, readingInProcess,
        importedBeyond, convertedBeyond;
    for (int run = 0; run < runs; ++run) {
        const auto exportRun =
            bench::runChild(mdbExport, {sample, QStringLiteral("T_Kwib")}, QDir::tempPath());
        if (exportRun.status != 0)
            fail("mdb-export failed");
        exported.push_back(exportRun.time.wall);

        {
            QTemporaryDir folder;
            const auto importRun =
                bench::runChild(QStringLiteral(KWIB_PROGRAM),
                                {QStringLiteral("--import-legacy"), sample}, folder.path());
            if (importRun.status != 0)
                fail("kwib --import-legacy failed");
            imported.push_back(importRun.time.wall);
        }
        {
            QTemporaryDir folder;
            const auto settings = storeIn(folder.path());
            QFile::copy(sample, settings.path());
            bool ok = false;
            converted.push_back(
                secondsOf([&] { ok = knowledge::convertLegacyStore(settings, {}).ok(); }));
            if (!ok)
                fail("the conversion failed");
        }
        {
            QTemporaryDir folder;
            const auto settings = storeIn(folder.path());
            opening.push_back(secondsOf([&] { (void)knowledge::KnowledgeStore::open(settings); }));
        }
        reading.push_back(secondsOf([&] {
            auto reader =
                platform::LegacyTableReader::open(sample, QStringLiteral("T_Kwib"),
                                                  {QStringLiteral("連番"), QStringLiteral("質問"),
                                                   QStringLiteral("回答"), QStringLiteral("資料")});
            (void)reader->readRows([](const platform::LegacyRow&) { return true; });
        }));
        // The same read without the reading process and its pipe: what the isolation costs.
        readingInProcess.push_back(secondsOf([&] {
            auto reader =
                platform::MdbTableReader::open(sample, QStringLiteral("T_Kwib"),
                                               {QStringLiteral("連番"), QStringLiteral("質問"),
                                                QStringLiteral("回答"), QStringLiteral("資料")});
            (void)reader->readRows([](const platform::LegacyRow&) { return true; });
        }));
        importedBeyond.push_back(std::max(0.0, imported.back() - opening.back()));
        convertedBeyond.push_back(std::max(0.0, converted.back() - opening.back()));
    }

    // The peaks come from one more run of each, apart from the timed ones (see peakKiBOfChild).
    const long exportPeakKiB =
        bench::peakKiBOfChild(mdbExport, {sample, QStringLiteral("T_Kwib")}, QDir::tempPath());
    long importPeakKiB = 0;
    {
        QTemporaryDir folder;
        importPeakKiB =
            bench::peakKiBOfChild(QStringLiteral(KWIB_PROGRAM),
                                  {QStringLiteral("--import-legacy"), sample}, folder.path());
    }
    if (exportPeakKiB == 0 || importPeakKiB == 0)
        fail("the peak memory could not be measured (needs /usr/bin/time, Debian package time)");

    const auto perEntry = [&](double seconds) {
        return seconds * 1000 / static_cast<double>(entries);
    };
    const double exportSeconds = bench::median(exported);
    const auto row = [&](const char* label, double seconds, long peakKiB, bool withRatio) {
        std::printf("  %-52s %9.2f %10.4f", label, seconds * 1000, perEntry(seconds));
        if (peakKiB > 0)
            std::printf(" %9ld", peakKiB);
        else if (withRatio)
            std::printf(" %9s", "");
        if (withRatio)
            std::printf(" %7.2fx", seconds / exportSeconds);
        std::printf("\n");
    };
    std::printf("\n%s: %lld entries, %.1f MB, median of %d runs\n", qPrintable(name),
                static_cast<long long>(entries),
                static_cast<double>(QFileInfo(sample).size()) / 1e6, runs);
    std::printf("  %-52s %9s %10s %9s %8s\n", "", "ms", "ms/entry", "peak KiB", "ratio");
    std::printf("  whole conversion, as whole processes\n");
    row("  mdb-export T_Kwib > /dev/null", exportSeconds, exportPeakKiB, false);
    row("  kwib --import-legacy", bench::median(imported), importPeakKiB, true);
    std::printf("  %-52s %9.2f\n", "the new store's one-off opening (its key derivation)",
                bench::median(opening) * 1000);
    std::printf(
        "  per entry beyond that opening (goal: at most 2 x mdb-export's time per entry)\n");
    row("  kwib --import-legacy, less the opening", bench::median(importedBeyond), 0, true);
    row("  the conversion in process, less the opening", bench::median(convertedBeyond), 0, true);
    row("  of it: reading the old file's rows", bench::median(reading), 0, false);
    row("    the same read in one process, without the reading program",
        bench::median(readingInProcess), 0, false);
}

// A grown file copies the rows with a multi-page memo (12,000 and 70,000 characters) in one round
// of the sample's rows out of this many: one entry in about 300, a few KB of text per entry.
constexpr int LongMemoRounds = 100;

void benchmarkGrown(const QString& mdbExport, std::int64_t entries, int runs) {
    const QString sample = fixture(QStringLiteral("kwib-jet4-password.mdb"));
    QTemporaryDir folder;
    const QString name = QStringLiteral("kwib-jet4-password.mdb grown to %1").arg(entries);
    const auto grown = legacybench::growLegacyFile(
        sample, folder.filePath(QStringLiteral("grown.mdb")), entries, LongMemoRounds);
    if (!grown)
        fail("the sample could not be grown");
    if (!legacybench::readersAgree(mdbExport, sample, *grown))
        fail("mdb-export and our reader do not both read the grown file whole");
    benchmark(mdbExport, grown->path, name, runs);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const auto count = [&](int index, int otherwise) {
        return argc > index ? std::max(1, QString::fromLocal8Bit(argv[index]).toInt()) : otherwise;
    };
    const int runs = count(1, 30);
    const int largeRuns = count(2, 3);
    if (argc == 4 && QLatin1StringView(argv[1]) == QLatin1StringView("--grow")) {
        const auto grown = legacybench::growLegacyFile(
            fixture(QStringLiteral("kwib-jet4-password.mdb")), QString::fromLocal8Bit(argv[3]),
            QString::fromLocal8Bit(argv[2]).toLongLong(), LongMemoRounds);
        return grown ? 0 : 1;
    }
    const QString mdbExport = QStandardPaths::findExecutable(QStringLiteral("mdb-export"));
    if (mdbExport.isEmpty())
        fail("mdb-export is missing (Debian package mdbtools)");
    for (const char* name : {"kwib-jet4-password.mdb", "kwib-jet4-overflow.mdb"})
        benchmark(mdbExport, fixture(QString::fromLatin1(name)), QString::fromLatin1(name), runs);
    for (const std::int64_t entries : {std::int64_t{100'000}, std::int64_t{1'000'000}})
        benchmarkGrown(mdbExport, entries, largeRuns);
    return 0;
}
