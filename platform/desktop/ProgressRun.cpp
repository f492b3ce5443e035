#include "platform/desktop/QtPrompter.h"

#include <QApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>

namespace platform {

namespace {

// What the work reports, kept where the window thread can read it without waiting.
class AtomicProgress final : public ProgressSink {
public:
    bool report(std::int64_t done, std::int64_t total) override {
        done_.store(done, std::memory_order_relaxed);
        total_.store(total, std::memory_order_relaxed);
        return !stopRequested_.load(std::memory_order_relaxed);
    }
    void requestStop() { stopRequested_.store(true, std::memory_order_relaxed); }
    std::int64_t done() const { return done_.load(std::memory_order_relaxed); }
    std::int64_t total() const { return total_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::int64_t> done_{0};
    std::atomic<std::int64_t> total_{0};
    std::atomic<bool> stopRequested_{false};
};

// The dialog's bar counts in int; a count beyond it is shown in proportion.
int barValue(std::int64_t value, std::int64_t total) {
    constexpr std::int64_t Steps = 1'000'000;
    if (total <= Steps)
        return static_cast<int>(value);
    return static_cast<int>(value * Steps / total);
}

} // namespace

void QtPrompter::runWithProgress(const ProgressRequest& request,
                                 const std::function<void(ProgressSink&)>& work) {
    AtomicProgress progress;
    QProgressDialog dialog(request.label, QStringLiteral("キャンセル"), 0, 0,
                           QApplication::activeWindow());
    dialog.setWindowTitle(request.title);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);

    QEventLoop loop;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&] {
        progress.requestStop();
        dialog.setLabelText(QStringLiteral("中止しています…"));
    });
    // Quick work is done before the dialog would only flash.
    QTimer::singleShot(300, &dialog, [&] { dialog.show(); });
    // The bar follows the work at the pace of the screen, however often the work reports.
    QTimer refresh;
    QObject::connect(&refresh, &QTimer::timeout, &dialog, [&] {
        const std::int64_t total = progress.total();
        if (total <= 0)
            return;
        dialog.setMaximum(barValue(total, total));
        dialog.setValue(barValue(progress.done(), total));
    });
    refresh.start(50);
    watcher.setFuture(QtConcurrent::run([&] { work(progress); }));
    loop.exec();
    refresh.stop();
}

} // namespace platform
