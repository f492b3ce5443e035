// The export and import of a knowledge base of 100,000 and 1,000,000 generated entries, as a
// desk runs them (`kwib --export` and `kwib --import --keep-keys`, whole processes), beside the
// sqlcipher shell's own CSV output (.mode csv, .once) and .import of the same rows in the same
// run, each with its peak resident memory. The best of --repeats runs counts.
#include "GeneratedStore.h"
#include "bench/common/ChildRun.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cstdio>
#include <map>
#include <vector>

using bench::ChildRun;

namespace {

// Returns 1 so that main can print and leave in one statement; a missed goal ends with 2 instead.
int fail(const QString& why) {
    std::fprintf(stderr, "exchange_bench: %s\n", why.toLocal8Bit().constData());
    return 1;
}

bool writeText(const QString& path, const QString& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
}

// The best of `repeats` runs: the shortest time, and the highest peak of memory seen.
ChildRun best(int repeats, const std::function<ChildRun()>& run) {
    ChildRun kept;
    for (int i = 0; i < repeats; ++i) {
        const ChildRun one = run();
        // One failed run ends the series and is handed back whole, so its status reaches the check
        // after the six operations.
        if (one.status != 0)
            return one;
        // The first run is taken without comparing, as kept holds no measured time yet.
        if (i == 0 || one.time.wall < kept.time.wall)
            kept.time = one.time;
        kept.peakKiB = std::max(kept.peakKiB, one.peakKiB);
        kept.status = 0;
    }
    return kept;
}

// The labels are also the keys of the results, and the goals below pick operations by position: 0
// to 2 are the exports and 3 to 5 the imports, the shell last in each group. A change of order
// must be carried into those indices.
const char* const Operations[] = {"kwib export csv", "kwib export xlsx", "shell .once csv",
                                  "kwib import csv", "kwib import xlsx", "shell .import csv"};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Export and import as CSV and workbooks, against the sqlcipher shell"));
    parser.addHelpOption();
    const QCommandLineOption sizesOption(QStringLiteral("sizes"),
                                         QStringLiteral("Comma-separated store sizes."),
                                         QStringLiteral("list"), QStringLiteral("100000,1000000"));
    const QCommandLineOption repeatsOption(QStringLiteral("repeats"),
                                           QStringLiteral("Timed runs of each operation."),
                                           QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption storesOption(
        QStringLiteral("stores"), QStringLiteral("Folder that caches the generated stores."),
        QStringLiteral("folder"), QStringLiteral(KWIB_BENCH_STORE_DIR));
    parser.addOptions({sizesOption, repeatsOption, storesOption});
    parser.process(app);
    // toInt gives 0 for text that is not a number, so a bad or negative count still means one run.
    const int repeats = std::max(1, parser.value(repeatsOption).toInt());
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
    if (shell.isEmpty())
        return fail(QStringLiteral("the sqlcipher shell is not on PATH (package sqlcipher)"));
    const QString program = QStringLiteral(KWIB_PROGRAM);
    const QString password = QStringLiteral("30417265");
    // Both scripts must start with these lines: SQLCipher needs the key before the first access to
    // the database, and the page size has to be set before that access too.
    const QString keying =
        QStringLiteral("PRAGMA key = '%1';\nPRAGMA cipher_page_size = 4096;\n").arg(password);

    std::map<int, std::map<QString, ChildRun>> results;
    // Keeps the sizes in the order given, which sets the table's columns and decides which two the
    // memory goals compare; the results map sorts by number instead.
    std::vector<int> sizes;
    for (const QString& sizeText : parser.value(sizesOption).split(QLatin1Char(','))) {
        // Text that is not a number becomes 0 and is refused along with real zeros and negatives.
        // A trailing comma leaves an empty last piece, which is refused as well, though only after
        // the sizes before it have been measured.
        const int entries = sizeText.toInt();
        if (entries <= 0)
            return fail(QStringLiteral("bad size: ") + sizeText);
        sizes.push_back(entries);
        std::fprintf(stderr, "store of %d entries...\n", entries);
        auto store = searchbench::generatedStore(parser.value(storesOption), entries);
        if (!store)
            return fail(store.error().message);

        // The work folders sit beside the stores, on the same disk (not a /tmp in memory).
        QDir work(
            QDir(parser.value(storesOption)).filePath(QStringLiteral("exchange-%1").arg(entries)));
        // A run that fails returns from inside the loop and leaves its folder behind, so leftovers
        // are cleared here before anything is written.
        work.removeRecursively();
        for (const char* folder : {"source", "target"})
            work.mkpath(QLatin1String(folder));
        const QString source = work.filePath(QStringLiteral("source"));
        const QString target = work.filePath(QStringLiteral("target"));
        // A link spares copying a large store, and removing the work folder later takes away only
        // the link, not the cached store.
        QFile::link(store->path(), QDir(source).filePath(QStringLiteral("Kwib.mdb")));
        const QString csv = work.filePath(QStringLiteral("out.csv"));
        const QString xlsx = work.filePath(QStringLiteral("out.xlsx"));
        const QString shellCsv = work.filePath(QStringLiteral("shell.csv"));
        const QString shellTarget = work.filePath(QStringLiteral("shell.mdb"));
        const QString exportScript = work.filePath(QStringLiteral("export.sql"));
        const QString importScript = work.filePath(QStringLiteral("import.sql"));
        // The arg call binds to the second literal alone, so the key line is not searched for
        // placeholders again. Headers stay off because the import below would take a header line
        // for a row.
        writeText(exportScript, keying + QStringLiteral(".mode csv\n.headers off\n.once %1\n"
                                                        "SELECT 連番,質問,回答,資料 FROM T_Kwib "
                                                        "ORDER BY 連番;\n")
                                             .arg(shellCsv));
        // The table has to exist before .import: otherwise the shell would create it itself and
        // use the first row of the file as column names.
        writeText(importScript,
                  keying + QStringLiteral("CREATE TABLE T_Kwib (連番 INTEGER CONSTRAINT PrimaryKey "
                                          "PRIMARY KEY AUTOINCREMENT, 質問 TEXT, 回答 TEXT, 資料 "
                                          "TEXT);\n.mode csv\n.import %1 T_Kwib\n")
                               .arg(shellCsv));
        const QString targetStore = QDir(target).filePath(QStringLiteral("Kwib.mdb"));

        auto& line = results[entries];
        // The order of the six operations matters: each import reads the file that the matching
        // export has just written, out.csv, out.xlsx or shell.csv. The last repeat's file is the
        // one that stays.
        line[QLatin1String(Operations[0])] = best(repeats, [&] {
            return bench::runChild(
                program, {QStringLiteral("--workdir"), source, QStringLiteral("--export"), csv},
                {});
        });
        line[QLatin1String(Operations[1])] = best(repeats, [&] {
            return bench::runChild(
                program, {QStringLiteral("--workdir"), source, QStringLiteral("--export"), xlsx},
                {});
        });
        line[QLatin1String(Operations[2])] = best(
            repeats, [&] { return bench::runChild(shell, {store->path()}, {}, exportScript); });
        line[QLatin1String(Operations[3])] = best(repeats, [&] {
            // Each repeat has to start without a store, or a later one would import into the rows
            // of the one before. The removal comes before the child starts and so stays out of its
            // time.
            QFile::remove(targetStore);
            return bench::runChild(program,
                                   {QStringLiteral("--workdir"), target, QStringLiteral("--import"),
                                    csv, QStringLiteral("--keep-keys")},
                                   {});
        });
        line[QLatin1String(Operations[4])] = best(repeats, [&] {
            QFile::remove(targetStore);
            return bench::runChild(program,
                                   {QStringLiteral("--workdir"), target, QStringLiteral("--import"),
                                    xlsx, QStringLiteral("--keep-keys")},
                                   {});
        });
        line[QLatin1String(Operations[5])] = best(repeats, [&] {
            // Without this the second repeat would meet an existing T_Kwib, and its rows would
            // clash with the primary keys already there.
            QFile::remove(shellTarget);
            return bench::runChild(shell, {shellTarget}, {}, importScript);
        });
        // The map goes through the names in sorted order, not in the order they ran.
        for (const auto& [name, run] : line) {
            if (run.status != 0)
                return fail(QStringLiteral("%1 at %2 entries ended with status %3")
                                .arg(name)
                                .arg(entries)
                                .arg(run.status));
        }
        // The sizes have to be read before the work folder is removed; MB here means 1,000,000
        // bytes.
        std::printf("%d entries: csv %.0f MB, xlsx %.0f MB, shell csv %.0f MB\n", entries,
                    static_cast<double>(QFileInfo(csv).size()) / 1e6,
                    static_cast<double>(QFileInfo(xlsx).size()) / 1e6,
                    static_cast<double>(QFileInfo(shellCsv).size()) / 1e6);
        work.removeRecursively();
    }

    // Each size takes 25 characters in the heading and in the rows below, 14 for the seconds and
    // 11 for the peak, so a width changed in one format must change in the other.
    std::printf("\n%-20s", "operation");
    for (const int entries : sizes)
        std::printf(" %10d: s   peak MiB", entries);
    std::printf("\n");
    for (const char* operation : Operations) {
        std::printf("%-20s", operation);
        for (const int entries : sizes) {
            const ChildRun& run = results[entries][QLatin1String(operation)];
            // The peak is kept in KiB and shown in MiB: 204800 becomes 200.0.
            std::printf(" %13.2f %10.1f", run.time.wall, static_cast<double>(run.peakKiB) / 1024);
        }
        std::printf("\n");
    }

    // The goals: CSV within 1.5 times the shell, the workbook export within 3 times the CSV
    // export, and memory that does not grow with the entries.
    bool met = true;
    // Prints one ratio and remembers any miss in met. A value equal to its limit is met: 3.0 s
    // against 2.0 s gives 1.50 and passes, 3.2 s gives 1.60 and misses. A zero divisor gives
    // infinity or NaN, which fails the comparison and counts as missed.
    const auto goal = [&](const QString& what, double value, double limit) {
        const bool ok = value <= limit;
        met = met && ok;
        std::printf("%-52s %6.2f (goal <= %.2f) %s\n", what.toUtf8().constData(), value, limit,
                    ok ? "met" : "MISSED");
    };
    std::printf("\n");
    for (const int entries : sizes) {
        auto& r = results[entries];
        const auto seconds = [&](int i) { return r[QLatin1String(Operations[i])].time.wall; };
        goal(QStringLiteral("%1: csv export / shell export").arg(entries), seconds(0) / seconds(2),
             1.5);
        goal(QStringLiteral("%1: csv import / shell import").arg(entries), seconds(3) / seconds(5),
             1.5);
        goal(QStringLiteral("%1: xlsx export / csv export").arg(entries), seconds(1) / seconds(0),
             3.0);
    }
    // Compares the first and last size as listed, so the sizes should be given in rising order: 50
    // MiB growing to 55 MiB gives 1.10 and passes. Sizes in between are not compared, and the
    // shell's operations, 2 and 5, have no memory goal.
    if (sizes.size() >= 2) {
        for (int i : {0, 1, 3, 4}) {
            const double small =
                static_cast<double>(results[sizes.front()][QLatin1String(Operations[i])].peakKiB);
            const double large =
                static_cast<double>(results[sizes.back()][QLatin1String(Operations[i])].peakKiB);
            goal(QStringLiteral("peak memory %1: %2 / %3")
                     .arg(QLatin1String(Operations[i]))
                     .arg(sizes.back())
                     .arg(sizes.front()),
                 large / small, 1.2);
        }
    }
    return met ? 0 : 2;
}
