/*
 * Runs a report's transport on a worker thread and brings what the user sees back to the window's
 * thread. start() packs the log and the session into a job; while it runs, a notice or a sign-in
 * prompt is queued to the window's thread and the worker waits on a semaphore. What the session
 * has gathered by the end goes through finish(). The atomic cancel_ ties the two threads together:
 * cancel() and stop() set it, the session and the waiting worker read it, and start() clears it.
 */
#include "reportmail/window/ReportSender.h"

#include "platform/system/BackgroundTask.h"
#include "platform/system/ProgramTitle.h"
#include "reportmail/send/SendDispatch.h"

#include <QSemaphore>
#include <memory>

namespace reportmail {

namespace {

// The send's messages carry the application's title, no icon and an OK button.
platform::Message sendMessage(const QString& text, const QString& informativeText = {},
                              const QString& path = {}) {
    return {text, platform::programTitle(), platform::MessageIcon::None, informativeText, path};
}

} // namespace

ReportSender::ReportSender(platform::Prompter& prompter, SendEnvironment environment,
                           std::shared_ptr<platform::UrlOpener> browser,
                           std::shared_ptr<KeptSignIns> signIns, QObject* parent)
    : QObject(parent)
    , prompter_(prompter)
    , environment_(std::move(environment))
    , browser_(std::move(browser))
    , signIns_(signIns ? std::move(signIns) : std::make_shared<KeptSignIns>(nullptr)) {
    // One thread, so two sends can never run side by side.
    thread_.setMaxThreadCount(1);
}

ReportSender::~ReportSender() {
    // The worker holds pointers to cancel_ and the kept sign-ins, so it must have returned before
    // the members go.
    stop();
}

void ReportSender::start(const ReportToSend& report) {
    sending_ = true;
    // Cleared before the job is queued, or a cancel left from the send before would stop this one
    // too.
    cancel_ = false;
    // The log and the session live as long as the worker uses them.
    struct Job {
        Job(const QString& startDirectory, const SendEnvironment& environment,
            std::function<void(const QString&)> notice, const std::atomic<bool>* cancel)
            : log(startDirectory)
            , session(log, startDirectory, environment, std::move(notice), cancel) {}
        // Must stay declared before session: members are built in this order, and session is
        // constructed with log.
        SendLog log;
        SendSession session;
    };
    auto job = std::make_shared<Job>(
        report.StartDirectory, environment_,
        [this](const QString& text) { showNoticeAndWait(text); }, &cancel_);
    // Without a browser no sign-in prompt is handed over, which is why begin() can use browser_
    // unchecked.
    job->session.useSignIns(signIns_.get(), browser_ ? this : nullptr);
    platform::runInBackground(
        thread_, this,
        [job, report] {
            runTransport(report, job->session);
            return job->session.takeNotices();
        },
        [this](const std::vector<SendNotice>& notices) { finish(notices); });
}

void ReportSender::cancel() {
    cancel_ = true;
}

void ReportSender::stop() {
    closing_ = true;
    cancel_ = true;
    thread_.waitForDone();
    sending_ = false;
}

// Called on the send's thread. The wait gives way to a close, which cancels the send and then
// waits for it.
void ReportSender::onWindowThreadAndWait(std::function<void()> step) {
    // Shared, because after a cancel the worker leaves while the queued call may still be pending
    // and has yet to release it.
    auto done = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        this,
        [this, step = std::move(step), done] {
            if (!cancel_)
                step();
            done->release();
        },
        Qt::QueuedConnection);
    // Looks at cancel_ every 100 ms. When stop() blocks the window's thread, the queued step
    // cannot run, and a plain acquire would leave both threads waiting for each other.
    while (!done->tryAcquire(1, 100)) {
        if (cancel_)
            return;
    }
}

void ReportSender::showNoticeAndWait(const QString& text) {
    onWindowThreadAndWait([this, text] { prompter_.inform(sendMessage(text)); });
}

void ReportSender::begin(const QString& noticeText, const QString& waitText, const QString& url) {
    // A Cancel pressed in an earlier sign-in must not end this one.
    signInCancelled_ = false;
    onWindowThreadAndWait([this, noticeText, waitText, url] {
        prompter_.inform(sendMessage(noticeText));
        browser_->openUrl(url);
        signInWait_ =
            prompter_.showCancellable(sendMessage(waitText), [this] { signInCancelled_ = true; });
    });
}

void ReportSender::end() {
    QMetaObject::invokeMethod(
        this, [this] { signInWait_.reset(); }, Qt::QueuedConnection);
}

void ReportSender::finish(const std::vector<SendNotice>& notices) {
    // After a close the send was cancelled, and what it has to say would appear with no window.
    if (!closing_) {
        for (const SendNotice& notice : notices)
            prompter_.inform(sendMessage(notice.text, notice.informativeText, notice.path));
    }
    // Cleared before the signal, so a slot of finished() already sees isSending() as false.
    sending_ = false;
    Q_EMIT finished();
}

} // namespace reportmail
