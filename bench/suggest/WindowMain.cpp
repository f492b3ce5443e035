// The answer suggestions as a user waits for them: the real report window, offscreen, with the
// services the program hands it (app/RunWindows.cpp) over a generated store of each size. Its
// ranking index is built on a worker after the window is shown, as at the program's start (the
// time and the resident growth are measured). Then report texts of 20, 200 and 2,000 characters
// go into 本文 (the short ones typed a few characters at a time, the longer ones pasted over what
// was there), and each is timed from the end of the pause after the last change (the feed's
// pauseEnded) to the band's list filled with the suggested rows and drawn. Beside it, for the
// same texts in the same run: StoreSuggestions::suggest() called directly, each after a pause
// as long as the window's and one straight after another, the ranking alone, and the BM25
// bigram reference built from the same store's rows.
#include "Bm25Reference.h"
#include "GeneratedStore.h"
#include "HeapUsage.h"
#include "ReportTexts.h"
#include "ResidentMemory.h"
#include "WindowSearch.h"
#include "bench/common/Stopwatch.h"
#include "knowledge/MaterialsOpener.h"
#include "knowledge/store/StoreSuggestions.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/SessionScreenCapture.h"
#include "platform/keyring/Keyring.h"
#include "platform/store/SqlDatabase.h"
#include "platform/system/UrlOpener.h"
#include "platform/text/TextCodec.h"
#include "reportmail/SettingsFile.h"
#include "reportmail/send/KeptSignIns.h"
#include "reportmail/window/ReportMailWindow.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

using bench::Stopwatch;
using platform::Error;
using platform::Result;
using suggestbench::Percentiles;

namespace {

constexpr int Lengths[] = {20, 200, 2000};
// Texts whose listed rows are compared with suggest()'s own answer for the same report.
constexpr std::size_t CheckedTexts = 5;

void drainEvents() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    while (dispatcher->processEvents(QEventLoop::AllEvents)) {
    }
}

std::string_view view(std::optional<std::string_view> text) {
    return text.value_or(std::string_view());
}

struct Shown {
    double listed = 0; // ms from the pause's end to the rows in the list
    double drawn = 0;  // ... and the window having drawn them
};

// One report window over one store, and the band's parts the measurement watches.
class ReportWindowRun {
public:
    static Result<std::unique_ptr<ReportWindowRun>> open(const knowledge::StoreSettings& settings);
    ~ReportWindowRun();

    // Builds the ranking index on a worker as the program does once its first window is up,
    // letting the window's events run meanwhile.
    Result<bench::Elapsed> buildRanking();
    // Puts `text` in 本文 (typed or pasted) with an empty 件名; `report` becomes what the band
    // ranks. Timed from the pause's end to the list drawn.
    Result<Shown> enter(const QString& text, bool typed, QString& report);
    // The keys the list shows, top first.
    std::vector<std::int64_t> listedKeys() const;

    knowledge::StoreSuggestions& suggestions() { return *suggestions_; }

private:
    ReportWindowRun() = default;
    // Lets the window run until the band waits for nothing, at most a minute.
    platform::Status waitForBand();

    QTemporaryDir root_;
    QString previousFolder_ = QDir::currentPath();
    searchbench::RecordingPrompter prompter_;
    searchbench::RecordingFileOpener opener_;
    std::unique_ptr<platform::SessionScreenCapture> screen_;
    platform::QtClipboard clipboard_;
    std::shared_ptr<knowledge::StoreSuggestions> suggestions_;
    std::unique_ptr<reportmail::ReportMailWindow> window_;
    reportmail::SuggestionBand* band_ = nullptr;
    QLineEdit* subject_ = nullptr;
    QPlainTextEdit* body_ = nullptr;
    QListWidget* list_ = nullptr;
    std::optional<Stopwatch> sincePause_;
};

Result<std::unique_ptr<ReportWindowRun>>
ReportWindowRun::open(const knowledge::StoreSettings& settings) {
    std::unique_ptr<ReportWindowRun> run(new ReportWindowRun);
    if (!run->root_.isValid())
        return Error{1, QStringLiteral("no temporary folder")};
    // The program's folder and its siblings, the program running from the first.
    const QDir root(run->root_.path());
    for (const char* name : {"EXE", "TMP", "FIL", "HIS", "REP", "SAV"})
        if (!root.mkpath(QString::fromUtf8(name)))
            return Error{1, QStringLiteral("cannot make ") + QString::fromUtf8(name)};
    const QString exe = root.filePath(QStringLiteral("EXE"));
    QDir::setCurrent(exe);
    auto bytes = platform::encodeShiftJis(QStringLiteral("[MailSoft]\r\nMsOutLookExpress\r\n"));
    QFile file(reportmail::settingsFilePath(exe));
    if (!bytes || !file.open(QIODevice::WriteOnly) || file.write(bytes.value()) != bytes->size())
        return Error{1, QStringLiteral("cannot write the settings file")};
    file.close();

    run->screen_ = std::make_unique<platform::SessionScreenCapture>(
        platform::DesktopSession{},
        platform::PortalCaptureSettings{{QDir::tempPath(), QStringLiteral("/tmp")}});
    run->suggestions_ = std::make_shared<knowledge::StoreSuggestions>(settings);
    reportmail::ReportWindowServices services{
        run->prompter_,
        *run->screen_,
        run->clipboard_,
        settings,
        [](const knowledge::Entry&) {},
        platform::systemHostName,
        std::make_shared<platform::DesktopUrlOpener>(),
        std::make_shared<reportmail::KeptSignIns>(
            std::make_shared<platform::SecretServiceKeyring>()),
        reportmail::SendEnvironment{},
        {run->suggestions_, std::make_shared<knowledge::MaterialsOpener>(run->opener_),
         settings.matching}};
    run->window_ = std::make_unique<reportmail::ReportMailWindow>(std::move(services));
    run->window_->show();
    if (!QTest::qWaitForWindowExposed(run->window_.get()))
        return Error{1, QStringLiteral("the report window was never shown")};

    run->band_ = run->window_->findChild<reportmail::SuggestionBand*>(QStringLiteral("回答候補欄"));
    run->subject_ = run->window_->findChild<QLineEdit*>(QStringLiteral("件名"));
    run->body_ = run->window_->findChild<QPlainTextEdit*>(QStringLiteral("本文"));
    auto* feed = run->band_ ? run->band_->findChild<reportmail::SuggestionFeed*>() : nullptr;
    run->list_ =
        run->band_ ? run->band_->findChild<QListWidget*>(QStringLiteral("回答候補")) : nullptr;
    if (!feed || !run->subject_ || !run->body_ || !run->list_)
        return Error{1, QStringLiteral("the report window has no band of suggestions")};
    QObject::connect(feed, &reportmail::SuggestionFeed::pauseEnded, run->window_.get(),
                     [raw = run.get()] { raw->sincePause_.emplace(); });
    if (!run->prompter_.messages.empty())
        return Error{1, QStringLiteral("the window showed a message: ") +
                            run->prompter_.messages.back().text};
    return run;
}

ReportWindowRun::~ReportWindowRun() {
    if (window_)
        window_->close();
    window_.reset();
    QDir::setCurrent(previousFolder_);
}

Result<bench::Elapsed> ReportWindowRun::buildRanking() {
    QThreadPool build;
    build.setMaxThreadCount(1);
    std::atomic<bool> done{false};
    platform::Status status = platform::success();
    bench::Elapsed took;
    const Stopwatch clock;
    build.start([&] {
        status = suggestions_->prepare();
        took = clock.elapsed();
        done = true;
    });
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 30 * 60 * 1000);
    build.waitForDone();
    if (!finished || !status)
        return Error{1, QStringLiteral("the ranking index was not built: ") +
                            (status ? QStringLiteral("timed out") : status.error().message)};
    return took;
}

platform::Status ReportWindowRun::waitForBand() {
    // Wakes the loop now and then, so that a band that never answers ends in an error.
    QTimer wake;
    wake.start(200);
    const QDeadlineTimer deadline(60000);
    while (!sincePause_ || band_->isWaiting()) {
        if (deadline.hasExpired())
            return Error{1, QStringLiteral("the band waited for over a minute")};
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return platform::success();
}

Result<Shown> ReportWindowRun::enter(const QString& text, bool typed, QString& report) {
    if (!subject_->text().isEmpty())
        subject_->clear();
    if (typed) {
        // As an input method commits: a few characters at a time, each handled by the window.
        body_->clear();
        for (qsizetype at = 0; at < text.size(); at += 3) {
            body_->moveCursor(QTextCursor::End);
            body_->insertPlainText(text.mid(at, 3));
            drainEvents();
        }
    } else {
        QGuiApplication::clipboard()->setText(text);
        body_->selectAll();
        body_->paste();
    }
    // What the change itself makes the window do (layout, paint) is done before the pause ends.
    drainEvents();
    report = subject_->text() + QLatin1Char('\n') + body_->toPlainText();
    if (body_->toPlainText() != text)
        return Error{1, QStringLiteral("本文 did not take the text")};

    sincePause_.reset();
    if (auto waited = waitForBand(); !waited)
        return waited.error();
    Shown shown;
    shown.listed = sincePause_->elapsed().wall * 1000;
    // The user sees the rows once the window has handled what listing them left for it.
    drainEvents();
    shown.drawn = sincePause_->elapsed().wall * 1000;
    if (!prompter_.messages.empty())
        return Error{1, QStringLiteral("the window showed a message: ") +
                            prompter_.messages.back().text};
    if (!list_->isVisible() || list_->count() == 0)
        return Error{1, QStringLiteral("the list shows no rows for: ") + text.left(40)};
    return shown;
}

std::vector<std::int64_t> ReportWindowRun::listedKeys() const {
    std::vector<std::int64_t> keys;
    keys.reserve(static_cast<std::size_t>(list_->count()));
    for (int row = 0; row < list_->count(); ++row)
        keys.push_back(list_->item(row)->data(Qt::UserRole).toLongLong());
    return keys;
}

struct Texts {
    std::vector<QString> entered;
    std::vector<QString> ranked; // as the band ranks them: 件名, a line break, 本文
};

int benchSize(int entries, int texts, const QString& storeFolder) {
    auto settings = searchbench::generatedStore(storeFolder, entries, [](int done) {
        if (done % 100000 == 0)
            std::fprintf(stderr, "store: %d entries\n", done);
    });
    if (!settings) {
        std::fprintf(stderr, "no store: %s\n", qPrintable(settings.error().message));
        return 1;
    }
    const double loadBefore = suggestbench::loadAverage();
    std::fprintf(stderr, "%d entries: opening the report window\n", entries);
    auto run = ReportWindowRun::open(settings.value());
    if (!run) {
        std::fprintf(stderr, "%s\n", qPrintable(run.error().message));
        return 1;
    }
    const std::int64_t residentBefore = searchbench::residentBytes();
    const std::int64_t heapBefore = searchbench::heapInUse();
    auto built = run.value()->buildRanking();
    const std::int64_t residentAfter = searchbench::residentBytes();
    const std::int64_t heapAfter = searchbench::heapInUse();
    if (!built) {
        std::fprintf(stderr, "%s\n", qPrintable(built.error().message));
        return 1;
    }
    knowledge::StoreSuggestions& suggestions = run.value()->suggestions();
    const std::size_t indexBytes = suggestions.index()->memoryBytes();

    std::map<int, Texts> made;
    std::map<int, Percentiles> listed, drawn, direct, paused, alone, reference;
    for (const int length : Lengths) {
        std::fprintf(stderr, "%d entries: %d texts of %d characters in the window\n", entries,
                     texts, length);
        Texts& these = made[length];
        // A few first, so that the pool's threads run and the pages are in before timing.
        // With the line breaks a paste or an input method gives 本文, cut after that.
        for (QString text : suggestbench::reports(2 * length, texts + 3, 5000 + length))
            these.entered.push_back(
                text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).left(length));
        std::vector<double> listedTimes, drawnTimes;
        for (std::size_t i = 0; i < these.entered.size(); ++i) {
            QString report;
            auto shown = run.value()->enter(these.entered[i], length <= 20, report);
            if (!shown) {
                std::fprintf(stderr, "%s\n", qPrintable(shown.error().message));
                return 1;
            }
            if (i < 3)
                continue;
            listedTimes.push_back(shown->listed);
            drawnTimes.push_back(shown->drawn);
            these.ranked.push_back(report);
            if (these.ranked.size() <= CheckedTexts) {
                auto found = suggestions.suggest(report, reportmail::SuggestionFeed::Limit);
                std::vector<std::int64_t> keys;
                if (found)
                    for (const knowledge::Suggestion& suggestion : found.value())
                        keys.push_back(suggestion.key);
                if (keys != run.value()->listedKeys()) {
                    std::fprintf(stderr, "the list differs from suggest() for: %s\n",
                                 qPrintable(report.left(40)));
                    return 1;
                }
            }
        }
        listed[length] = suggestbench::percentiles(listedTimes);
        drawn[length] = suggestbench::percentiles(drawnTimes);
        direct[length] = suggestbench::timeAll(these.ranked, [&](const QString& report) {
            (void)suggestions.suggest(report, reportmail::SuggestionFeed::Limit);
        });
        // The same again, each after a pause as long as the window's: what the idle machine
        // (pool threads asleep, caches taken by other work) adds, apart from the window.
        std::vector<double> pausedTimes;
        for (const QString& report : these.ranked) {
            QThread::msleep(
                static_cast<unsigned long>(reportmail::SuggestionServices{}.pause.count()));
            const Stopwatch clock;
            (void)suggestions.suggest(report, reportmail::SuggestionFeed::Limit);
            pausedTimes.push_back(clock.elapsed().wall * 1000);
        }
        paused[length] = suggestbench::percentiles(pausedTimes);
        const auto index = suggestions.index();
        alone[length] = suggestbench::timeAll(these.ranked, [&](const QString& report) {
            (void)index->rank(report, reportmail::SuggestionFeed::Limit);
        });
    }
    run.value().reset();

    std::fprintf(stderr, "%d entries: building the BM25 reference from the store\n", entries);
    suggestbench::Bm25Reference bm25(settings->matching);
    std::size_t textBytes = 0;
    {
        platform::SqlDatabase::OpenOptions options;
        options.path = settings->path();
        options.key = settings->password;
        auto db = platform::SqlDatabase::open(options);
        if (!db) {
            std::fprintf(stderr, "%s\n", qPrintable(db.error().message));
            return 1;
        }
        auto read = db->query(QStringLiteral("SELECT 連番,質問,回答 FROM T_Kwib ORDER BY 連番"), {},
                              [&](const platform::SqlRow& row) {
                                  const std::string_view question = view(row.utf8(1));
                                  const std::string_view answer = view(row.utf8(2));
                                  textBytes += question.size() + answer.size();
                                  bm25.add(row.integer(0), question, answer);
                              });
        if (!read) {
            std::fprintf(stderr, "%s\n", qPrintable(read.error().message));
            return 1;
        }
    }
    for (const int length : Lengths) {
        for (std::size_t i = 0; i < 3 && i < made[length].ranked.size(); ++i)
            (void)bm25.rank(made[length].ranked[i], reportmail::SuggestionFeed::Limit);
        reference[length] = suggestbench::timeAll(made[length].ranked, [&](const QString& report) {
            (void)bm25.rank(report, reportmail::SuggestionFeed::Limit);
        });
    }

    std::printf("\n### %d entries (nproc %d, load average %.1f before, %.1f after)\n\n", entries,
                QThread::idealThreadCount(), loadBefore, suggestbench::loadAverage());
    const auto share = [&](double bytes) { return bytes / static_cast<double>(textBytes); };
    const auto growth = static_cast<double>(residentAfter - residentBefore);
    const auto heapGrowth = static_cast<double>(heapAfter - heapBefore);
    std::printf("Ranking index built after the window was shown: %.2f s wall, %.2f s CPU. The "
                "texts: %.1f MB of UTF-8. The index: %.1f MB (%.2f x the texts); the process "
                "grew by %.1f MB resident (%.2f x), %.1f MB of it in use by the allocator "
                "(%.2f x).\n\n",
                built->wall, built->cpu, static_cast<double>(textBytes) / 1e6,
                static_cast<double>(indexBytes) / 1e6, share(static_cast<double>(indexBytes)),
                growth / 1e6, share(growth), heapGrowth / 1e6, share(heapGrowth));
    std::printf("| report | texts | list drawn p50 | list drawn p95 | rows listed p95 | "
                "suggest() after a pause p95 | suggest() p95 | ranking p95 | BM25 reference p50 "
                "| BM25 reference p95 |\n|---|---|---|---|---|---|---|---|---|---|\n");
    for (const int length : Lengths)
        std::printf("| %d characters | %d | %.1f ms | %.1f ms | %.1f ms | %.1f ms | %.1f ms | "
                    "%.1f ms | %.1f ms | %.1f ms |\n",
                    length, texts, drawn[length].p50, drawn[length].p95, listed[length].p95,
                    paused[length].p95, direct[length].p95, alone[length].p95,
                    reference[length].p50, reference[length].p95);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QList<int> sizes = {100000, 1000000};
    int texts = 200;
    QString storeFolder = QStringLiteral(KWIB_BENCH_STORE_DIR);
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--sizes")) {
            sizes = suggestbench::sizeList(args[i + 1]);
        } else if (args[i] == QLatin1String("--texts")) {
            texts = args[i + 1].toInt();
        } else if (args[i] == QLatin1String("--stores")) {
            // The window runs from a folder of its own: the stores are named from anywhere.
            storeFolder = QDir(args[i + 1]).absolutePath();
        } else {
            std::fprintf(stderr, "unknown option %s\n", qPrintable(args[i]));
            return 2;
        }
    }
    std::printf("## Answer suggestions in the report window: generated stores\n");
    for (const int size : sizes)
        if (const int failed = benchSize(size, texts, storeFolder); failed != 0)
            return failed;
    return 0;
}
