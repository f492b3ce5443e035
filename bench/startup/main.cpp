// Start-up of the knowledge window, from exec to its first paint (the first flush of the window
// to the screen after its first expose, as Qt's painting log reports it), with an empty store and
// with 100,000 entries, offscreen and on an Xvfb server of its own. Beside it, in the same run and
// interleaved, the floor: a minimal Qt 6 window's first paint, and a bare program that opens the
// same store with its key. Usage: startup_bench [RUNS] [PROGRAM [EARLIER]]: EARLIER, another build
// of the program, is timed in the same runs, interleaved, for a before and after.
#include "../search/GeneratedStore.h"
#include "bench/common/Median.h"
#include "knowledge/store/KnowledgeStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

namespace {

// A prepared working folder (EXE beside TMP) whose Kwib.mdb holds `entries` generated entries,
// made as the search benchmark makes its stores (and kept beside the build for later runs).
knowledge::StoreSettings prepareStore(const QString& root, int entries) {
    auto made = searchbench::generatedStore(QStringLiteral(KWIB_BENCH_STORE_DIR), entries);
    if (!made) {
        std::fprintf(stderr, "cannot make the store: %s\n", qPrintable(made.error().message));
        std::exit(1);
    }
    knowledge::StoreSettings settings = made.value();
    settings.folder = root + QStringLiteral("/EXE");
    QDir().mkpath(settings.folder);
    QDir().mkpath(root + QStringLiteral("/TMP"));
    if (!QFile::copy(made->path(), settings.path())) {
        std::fprintf(stderr, "cannot copy the store to %s\n", qPrintable(settings.path()));
        std::exit(1);
    }
    return settings;
}

QProcessEnvironment environmentFor(const QString& platform, const QString& display,
                                   const QString& dataHome, const QString& key) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.widgets.painting=true"));
    env.insert(QStringLiteral("KWIB_DATABASE_PASSWORD"), key);
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    return env;
}

// Milliseconds from exec to the first flush of a top-level window, or -1.
double untilFirstPaint(const QString& program, const QString& folder,
                       const QProcessEnvironment& env) {
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessEnvironment(env);
    p.setReadChannel(QProcess::StandardError); // where the painting log goes
    QElapsedTimer clock;
    clock.start();
    p.start(program, {});
    QByteArray seen;
    double ms = -1;
    while (ms < 0 && p.waitForReadyRead(20000)) {
        seen += p.readAllStandardError();
        if (seen.contains("qt.widgets.painting: Flushing "))
            ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        if (seen.size() > (1 << 20))
            seen = seen.right(4096);
    }
    p.kill();
    p.waitForFinished();
    return ms;
}

double untilExit(const QString& program, const QStringList& args) {
    QProcess p;
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return -1;
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// An X server of the benchmark's own, so the figures do not depend on the desktop's.
class Xvfb {
public:
    Xvfb() {
        for (int n = 97; n < 120 && display_.isEmpty(); ++n) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                continue;
            server_.start(QStringLiteral("Xvfb"),
                          {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"),
                           QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                           QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            for (int wait = 0; wait < 100; ++wait) {
                if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
                    display_ = QStringLiteral(":%1").arg(n);
                    break;
                }
                QThread::msleep(50);
            }
        }
    }
    ~Xvfb() {
        server_.terminate();
        server_.waitForFinished();
    }
    QString display() const { return display_; }

private:
    QProcess server_;
    QString display_;
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 11;
    // Another build of the program may be timed in its place, or beside it.
    const QString program =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(KWIB_PROGRAM);
    const QString earlier = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    QTemporaryDir work;
    const QString dataHome = work.filePath(QStringLiteral("data"));
    struct Store {
        const char* name;
        knowledge::StoreSettings settings;
    };
    std::printf("preparing the stores...\n");
    std::fflush(stdout);
    const std::vector<Store> stores{
        {"empty store", prepareStore(work.filePath(QStringLiteral("empty")), 0)},
        {"100,000 entries", prepareStore(work.filePath(QStringLiteral("large")), 100000)},
    };
    Xvfb xvfb;
    struct Platform {
        const char* name;
        QString qpa;
        QString display;
    };
    std::vector<Platform> platforms{{"offscreen", QStringLiteral("offscreen"), QString()}};
    if (!xvfb.display().isEmpty())
        platforms.push_back({"Xvfb", QStringLiteral("xcb"), xvfb.display()});

    QFile load(QStringLiteral("/proc/loadavg"));
    load.open(QIODevice::ReadOnly);
    std::printf("median of %d interleaved runs; load average %s", runs, load.readAll().constData());

    using Key = std::pair<std::size_t, std::size_t>; // platform, store
    std::map<Key, std::vector<double>> kwib, minimal, keyed, before;
    for (int r = 0; r < runs; ++r)
        for (std::size_t p = 0; p < platforms.size(); ++p)
            for (std::size_t s = 0; s < stores.size(); ++s) {
                const knowledge::StoreSettings& store = stores[s].settings;
                const QProcessEnvironment env = environmentFor(
                    platforms[p].qpa, platforms[p].display, dataHome, store.password);
                kwib[{p, s}].push_back(untilFirstPaint(program, store.folder, env));
                if (!earlier.isEmpty())
                    before[{p, s}].push_back(untilFirstPaint(earlier, store.folder, env));
                minimal[{p, s}].push_back(
                    untilFirstPaint(QStringLiteral(MINIMAL_WINDOW_PROGRAM), store.folder, env));
                keyed[{p, s}].push_back(
                    untilExit(QStringLiteral(KEYED_OPEN_PROGRAM), {store.path(), store.password}));
            }

    // The ratio of the medians, and the median of each run's own ratio: the three programs of
    // one run follow each other within a fraction of a second, so a load that comes and goes on
    // the machine weighs on all three of a run alike.
    std::printf("%-10s %-16s %10s %10s %10s %8s %10s", "", "", "Kwib ms", "window ms", "keyed ms",
                "ratio", "run ratio");
    std::printf(earlier.isEmpty() ? "\n" : "%16s %10s %8s %10s\n", "", "earlier ms", "ratio",
                "run ratio");
    for (std::size_t p = 0; p < platforms.size(); ++p)
        for (std::size_t s = 0; s < stores.size(); ++s) {
            const Key key{p, s};
            // Each run's time of `program` against the floor of the same run.
            const auto runRatio = [&](const std::vector<double>& times) {
                std::vector<double> ratios;
                for (std::size_t r = 0; r < times.size(); ++r)
                    ratios.push_back(times[r] / std::max(minimal[key][r], keyed[key][r]));
                return bench::median(ratios);
            };
            const double k = bench::median(kwib[key]);
            const double m = bench::median(minimal[key]);
            const double o = bench::median(keyed[key]);
            std::printf("%-10s %-16s %10.1f %10.1f %10.1f %7.2fx %9.2fx (goal <= 1.25)",
                        platforms[p].name, stores[s].name, k, m, o, k / std::max(m, o),
                        runRatio(kwib[key]));
            if (earlier.isEmpty()) {
                std::printf("\n");
                continue;
            }
            const double b = bench::median(before[key]);
            std::printf(" %10.1f %7.2fx %9.2fx\n", b, b / std::max(m, o), runRatio(before[key]));
        }
    return 0;
}
