// Packs three generated corpora (a support desk's data folder, already-compressed files, and
// thousands of tiny files) with our archiver on one thread and on all processors, with jlha
// (-lh5-), tar | gzip -6 and tar | pigz -6, interleaved in one run so that the machine's load
// falls on all of them alike, and prints size, median wall time and median CPU time of each.
// Usage: lzh_bench [MEGABYTES] [RUNS]
#include "SupportDeskCorpus.h"
#include "bench/common/ChildRun.h"
#include "bench/common/Median.h"
#include "bench/common/Stopwatch.h"
#include "platform/archive/LzhArchiver.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <thread>
#include <vector>

namespace {

// The byte count is whatever the corpus writer returned, while describe() counts the files on
// disk. The ratio column divides by these bytes, so they must be the size of the unpacked data.
struct Corpus {
    QString name;
    QString folder;
    qint64 bytes = 0;
    int files = 0;
};

// One contender's packing of one corpus: its times and whether it made an archive.
struct Packing {
    bench::Elapsed time;
    bool ok = false;
};

// One way of packing. The output path holds no file when pack is called, because the main loop
// removes it first.
struct Contender {
    QString name;
    std::function<Packing(const Corpus&, const QString& output)> pack;
};

QString quoted(const QString& s) {
    // Inside single quotes the shell treats everything literally except the quote itself, so each
    // one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    QString q = s;
    q.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

// The thread count goes straight into the archiver's options; the contender table passes 0 for all
// processors and 1 for a single thread.
Packing packOurs(const Corpus& corpus, const QString& output, int threads) {
    platform::LzhPackOptions options;
    options.threads = threads;
    const bench::Stopwatch clock;
    const platform::Status done = platform::packFolderIntoLzh(output, corpus.folder, options);
    // The clock is read here, before any error is printed, so writing to stderr does not count as
    // packing time.
    const Packing run{clock.elapsed(), done.ok()};
    if (!done)
        std::fprintf(stderr, "%s\n", qPrintable(done.error().message));
    return run;
}

// A shell command's packing: the CPU time of its whole pipeline, tar and the compressor both.
Packing packWithShell(const QString& command) {
    const bench::ChildRun run = bench::runShell(command);
    return {run.time, run.ok()};
}

// Changes into the corpus folder and names its top-level entries one by one, so the command line
// holds relative names. The output path must be absolute, since the shell has left its starting
// folder by the time jlha opens it.
Packing packWithJlha(const Corpus& corpus, const QString& output) {
    QString names;
    for (const QString& top :
         QDir(corpus.folder).entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot))
        names += QLatin1Char(' ') + quoted(top);
    // There is no space between %2 and %3 because each name already brings a leading one. Passing
    // all three strings to one arg() call replaces them in a single pass, so a percent sign and
    // digit inside a file name is not taken for a placeholder.
    return packWithShell(QStringLiteral("cd %1 && jlha aqo5 %2%3 >/dev/null")
                             .arg(quoted(corpus.folder), quoted(output), names));
}

// The compressor goes into the command unquoted, since it carries its own option, as in gzip -6;
// only the two paths are quoted.
Packing packWithTar(const Corpus& corpus, const QString& output, const QString& compressor) {
    return packWithShell(QStringLiteral("tar -cf - -C %1 . | %2 > %3")
                             .arg(quoted(corpus.folder), compressor, quoted(output)));
}

// The callers pass the corpus writer's call as the bytes argument. Arguments are evaluated before
// the body runs, so the files are already on disk when they are counted here.
Corpus describe(const QString& name, const QString& folder, qint64 bytes) {
    Corpus c{name, folder, bytes, 0};
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();
         it.next())
        ++c.files;
    return c;
}

// Results of one contender on one corpus: one wall and one CPU value per run, the archive size of
// the latest run, and a flag that stays false once any run has failed.
struct Figures {
    std::vector<double> wall;
    std::vector<double> cpu;
    qint64 size = 0;
    bool ok = true;
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const qint64 megabytes = args.size() > 1 ? args[1].toLongLong() : 50;
    // Text that is not a number converts to 0, which max() lifts to 1, so every contender runs at
    // least once and each median has a value to work on.
    const int runs = args.size() > 2 ? std::max(1, args[2].toInt()) : 5;

    // Holds the corpora and the archive being written; the folder and its contents are removed
    // when main returns.
    QTemporaryDir work;
    const auto folder = [&](const char* name) { return work.filePath(QLatin1String(name)); };
    // With the default of 50 the desk corpus aims at 52,428,800 bytes and the compressed one at
    // half that, 26,214,400. The tiny corpus has a fixed 4000 files whatever size is asked for.
    // The fixed seeds keep runs comparable.
    const std::vector<Corpus> corpora{
        describe(QStringLiteral("desk"), folder("desk"),
                 writeSupportDeskCorpus(folder("desk"), megabytes * 1024 * 1024, 2024)),
        describe(QStringLiteral("compressed"), folder("compressed"),
                 writeCompressedCorpus(folder("compressed"), megabytes * 1024 * 1024 / 2, 7)),
        describe(QStringLiteral("tiny"), folder("tiny"),
                 writeTinyFilesCorpus(folder("tiny"), 4000, 11)),
    };
    // The order matters: the ratios at the end and the lhasa check pick contenders by index, with
    // 0 and 1 ours, 3 gzip and 4 pigz. Adding or moving an entry means changing those indexes too.
    const std::vector<Contender> contenders{
        {QStringLiteral("ours, all processors"),
         [](const Corpus& c, const QString& out) { return packOurs(c, out, 0); }},
        {QStringLiteral("ours, 1 thread"),
         [](const Corpus& c, const QString& out) { return packOurs(c, out, 1); }},
        {QStringLiteral("jlha -lh5-"), packWithJlha},
        {QStringLiteral("tar | gzip -6"),
         [](const Corpus& c, const QString& out) {
             return packWithTar(c, out, QStringLiteral("gzip -6"));
         }},
        {QStringLiteral("tar | pigz -6"),
         [](const Corpus& c, const QString& out) {
             return packWithTar(c, out, QStringLiteral("pigz -6"));
         }},
    };

    std::printf("%u processors; median of %d interleaved runs; load average at start: ",
                std::thread::hardware_concurrency(), runs);
    // The shell command writes to the terminal by itself, so the text still in our buffer has to
    // go out first or it would appear after the load figures.
    std::fflush(stdout);
    bench::runShell(QStringLiteral("cut -d' ' -f1-3 /proc/loadavg"));
    for (const Corpus& c : corpora) // read once so that every contender finds them cached
        bench::runShell(QStringLiteral("tar -cf /dev/null -C %1 .").arg(quoted(c.folder)));

    // Keyed by corpus index, then contender index. Rotation changes when a contender runs, not the
    // key its figures are stored under.
    std::map<std::pair<std::size_t, std::size_t>, Figures> figures;
    const QString output = folder("out");
    for (int r = 0; r < runs; ++r)
        for (std::size_t c = 0; c < corpora.size(); ++c)
            for (std::size_t k = 0; k < contenders.size(); ++k) {
                // Each round starts with another contender, so none always follows the same one.
                const std::size_t who = (k + static_cast<std::size_t>(r)) % contenders.size();
                // Without this, a packer that wrote nothing would be credited with the size of the
                // archive left by the one before.
                QFile::remove(output);
                const Packing run = contenders[who].pack(corpora[c], output);
                Figures& f = figures[{c, who}];
                f.ok = f.ok && run.ok;
                f.wall.push_back(run.time.wall);
                f.cpu.push_back(run.time.cpu);
                f.size = QFileInfo(output).size();
                // Another program tests our multi-threaded archive once per corpus. It must happen
                // here, before the next turn removes the file, and it falls outside the measured
                // times.
                if (who == 0 && r == 0 &&
                    !bench::runShell(QStringLiteral("lhasa t %1 >/dev/null").arg(quoted(output)))
                         .ok())
                    std::printf("lhasa rejects our archive of %s!\n", qPrintable(corpora[c].name));
            }

    std::printf("load average at end: ");
    std::fflush(stdout);
    bench::runShell(QStringLiteral("cut -d' ' -f1-3 /proc/loadavg"));
    for (std::size_t c = 0; c < corpora.size(); ++c) {
        const Corpus& corpus = corpora[c];
        std::printf("\n%s: %lld bytes in %d files\n", qPrintable(corpus.name),
                    static_cast<long long>(corpus.bytes), corpus.files);
        std::printf("  %-22s %11s  %6s  %8s  %8s\n", "", "bytes", "ratio", "wall s", "cpu s");
        for (std::size_t k = 0; k < contenders.size(); ++k) {
            const Figures& f = figures[{c, k}];
            // One failed run is enough to replace the contender's whole row, since its times and
            // size would not describe complete archives.
            if (!f.ok) {
                std::printf("  %-22s failed\n", qPrintable(contenders[k].name));
                continue;
            }
            // The ratio is archive size over corpus size, so smaller is better: 0.250 means the
            // archive takes a quarter of the original bytes.
            std::printf("  %-22s %11lld  %6.3f  %8.3f  %8.3f\n", qPrintable(contenders[k].name),
                        static_cast<long long>(f.size),
                        static_cast<double>(f.size) / static_cast<double>(corpus.bytes),
                        bench::median(f.wall), bench::median(f.cpu));
        }
        const auto wall = [&](std::size_t k) { return bench::median(figures[{c, k}].wall); };
        const auto cpu = [&](std::size_t k) { return bench::median(figures[{c, k}].cpu); };
        // Our time is on top, so 1.20 means we took 20% longer than gzip and anything below 1
        // means we were faster.
        std::printf("  one thread / gzip -6:   wall %.2f x, cpu %.2f x (goal <= 1.2)\n",
                    wall(1) / wall(3), cpu(1) / cpu(3));
        std::printf("  all processors / pigz:  wall %.2f x (goal <= 1.5)\n", wall(0) / wall(4));
        std::printf("  all processors / one:   wall %.2f x (goal <= 1 for tiny files)\n",
                    wall(0) / wall(1));
    }
    return 0;
}
