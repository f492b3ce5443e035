#pragma once

#include "platform/system/Prompter.h"
#include "platform/system/UrlOpener.h"
#include "reportmail/send/KeptSignIns.h"
#include "reportmail/send/ReportToSend.h"
#include "reportmail/send/SendSession.h"

#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <vector>

namespace reportmail {

// Runs one send of the report off the window's thread. A notice the route asks for ("hotmail",
// "livemail") is shown on the window's thread while the route waits for its OK; so is a
// browser sign-in (the notice, the browser opened, a wait with a Cancel button); what the send
// has to tell the user is shown when it has returned, and then `finished` is emitted.
class ReportSender final : public QObject, private SignInPrompt {
    Q_OBJECT
public:
    ReportSender(platform::Prompter& prompter, SendEnvironment environment,
                 std::shared_ptr<platform::UrlOpener> browser, std::shared_ptr<KeptSignIns> signIns,
                 QObject* parent = nullptr);
    ~ReportSender() override;

    bool isSending() const { return sending_; }
    void start(const ReportToSend& report);
    // The user's cancel: the send stops within about a second, keeps its message as an unsent
    // one and says that the send was stopped and where the message is; `finished` follows.
    // Returns at once.
    void cancel();
    // Cancels a running send and waits for it; what it would have said is not shown.
    void stop();

Q_SIGNALS:
    void finished();

private:
    void showNoticeAndWait(const QString& text);
    // Runs `step` on the window's thread and waits for it; gives up when the send is cancelled.
    void onWindowThreadAndWait(std::function<void()> step);
    void finish(const std::vector<SendNotice>& notices);

    void begin(const QString& noticeText, const QString& waitText, const QString& url) override;
    bool cancelled() const override { return signInCancelled_; }
    void end() override;

    platform::Prompter& prompter_;
    const SendEnvironment environment_;
    std::shared_ptr<platform::UrlOpener> browser_;
    std::shared_ptr<KeptSignIns> signIns_;
    std::unique_ptr<platform::PendingMessage> signInWait_; // on the window's thread only
    std::atomic<bool> signInCancelled_{false};
    QThreadPool thread_;
    std::atomic<bool> cancel_{false};
    bool closing_ = false; // stopped for a close: nothing is shown any more
    bool sending_ = false;
};

} // namespace reportmail
