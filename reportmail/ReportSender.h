#pragma once

#include "ReportSend.h"
#include "platform/system/Prompter.h"

#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <vector>

namespace reportmail {

// Runs one send of the report off the window's thread. A notice the route asks for ("hotmail",
// "livemail") is shown on the window's thread while the route waits for its OK; what the send
// has to tell the user is shown when it has returned, and then `finished` is emitted.
class ReportSender final : public QObject {
    Q_OBJECT
public:
    explicit ReportSender(platform::Prompter& prompter, QObject* parent = nullptr);
    ~ReportSender() override;

    bool isSending() const { return sending_; }
    void start(const ReportToSend& report);
    // Cancels a running send and waits for it; what it would have said is not shown.
    void stop();

Q_SIGNALS:
    void finished();

private:
    void showNoticeAndWait(const QString& text);
    void finish(const std::vector<SendNotice>& notices);

    platform::Prompter& prompter_;
    QThreadPool thread_;
    std::atomic<bool> cancel_{false};
    bool sending_ = false;
};

} // namespace reportmail
