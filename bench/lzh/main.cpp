// Packs a generated support-desk data folder with our archiver, with jlha (-lh5-) and with
// tar | gzip -6, in the same run on the same corpus, and prints size and wall time of each.
// Usage: lzh_bench [MEGABYTES] [RUNS] [FOLDER]; with FOLDER the corpus is written there and kept.
#include "SupportDeskCorpus.h"
#include "platform/archive/LzhArchiver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

struct Measured {
    double seconds = 0;
    qint64 size = 0;
    bool ok = false;
};

bool runShell(const QString& command) {
    QProcess p;
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "failed: %s\n%s\n", qPrintable(command),
                     p.readAllStandardError().constData());
        return false;
    }
    return true;
}

// The median wall time of `runs` runs; `pack` writes `output` afresh each time.
Measured measure(int runs, const QString& output, const std::function<bool()>& pack) {
    std::vector<double> times;
    Measured m;
    m.ok = true;
    for (int i = 0; i < runs; ++i) {
        QFile::remove(output);
        const auto start = std::chrono::steady_clock::now();
        if (!pack()) {
            m.ok = false;
            return m;
        }
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    m.seconds = times[times.size() / 2];
    m.size = QFileInfo(output).size();
    return m;
}

QString quoted(const QString& s) {
    QString q = s;
    q.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

void print(const char* name, const Measured& m, qint64 input) {
    if (!m.ok) {
        std::printf("%-26s failed\n", name);
        return;
    }
    std::printf("%-26s %11lld  %6.3f  %7.2f s  %6.1f MB/s\n", name, static_cast<long long>(m.size),
                static_cast<double>(m.size) / static_cast<double>(input), m.seconds,
                static_cast<double>(input) / 1e6 / m.seconds);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const qint64 megabytes = args.size() > 1 ? args[1].toLongLong() : 50;
    const int runs = args.size() > 2 ? args[2].toInt() : 3;

    QTemporaryDir work;
    const QString corpus = args.size() > 3 ? args[3] : work.filePath(QStringLiteral("corpus"));
    const qint64 input = writeSupportDeskCorpus(corpus, megabytes * 1024 * 1024, 2024);
    qint64 fileCount = 0;
    std::function<void(const QString&)> count = [&](const QString& dir) {
        for (const QFileInfo& e :
             QDir(dir).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
            e.isDir() ? count(e.filePath()) : void(++fileCount);
    };
    count(corpus);
    const unsigned cores = std::thread::hardware_concurrency();
    std::printf("corpus: %lld bytes in %lld files; %u processors; median of %d runs\n",
                static_cast<long long>(input), static_cast<long long>(fileCount), cores, runs);
    runShell(QStringLiteral("tar -cf /dev/null -C %1 .").arg(quoted(corpus))); // warm the cache
    std::printf("%-26s %11s  %6s  %9s  %10s\n", "", "bytes", "ratio", "wall", "speed");

    const QString ours = work.filePath(QStringLiteral("ours.lzh"));
    for (int threads : {0, 1}) {
        platform::LzhPackOptions options;
        options.threads = threads;
        const Measured m = measure(runs, ours, [&] {
            const platform::Status done = platform::packFolderIntoLzh(ours, corpus, options);
            if (!done)
                std::fprintf(stderr, "%s\n", qPrintable(done.error().message));
            return done.ok();
        });
        print(threads == 0 ? "ours (all processors)" : "ours (1 thread)", m, input);
        if (threads == 0 && m.ok &&
            !runShell(QStringLiteral("lhasa t %1 >/dev/null").arg(quoted(ours))))
            std::printf("  lhasa rejects our archive!\n");
    }

    const QString jlha = work.filePath(QStringLiteral("jlha.lzh"));
    const QStringList top = QDir(corpus).entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
    QString names;
    for (const QString& t : top)
        names += QLatin1Char(' ') + quoted(t);
    print("jlha ao5 (-lh5-)",
          measure(runs, jlha,
                  [&] {
                      return runShell(QStringLiteral("cd %1 && jlha aqo5 %2%3 >/dev/null")
                                          .arg(quoted(corpus), quoted(jlha), names));
                  }),
          input);

    const QString gz = work.filePath(QStringLiteral("corpus.tar.gz"));
    print("tar | gzip -6",
          measure(runs, gz,
                  [&] {
                      return runShell(QStringLiteral("tar -cf - -C %1 . | gzip -6 > %2")
                                          .arg(quoted(corpus), quoted(gz)));
                  }),
          input);
    return 0;
}
