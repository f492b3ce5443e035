#pragma once

#include "reportmail/send/SendEnvironment.h"
#include "reportmail/send/SendLog.h"

#include <QString>
#include <atomic>
#include <functional>
#include <vector>

namespace reportmail {

// A message box of the send: no icon, OK only, titled "Kwib".
struct SendNotice {
    QString text;
    QString informativeText;
    QString path = {}; // a file the notice names (an unsent message), shown on a line of its own
};

class KeptSignIns;

// How a send has the user sign in in the browser; the window's sender shows it. Called on the
// send's thread.
class SignInPrompt {
public:
    virtual ~SignInPrompt() = default;
    // Tells the user `noticeText`, opens `url` in the browser and shows `waitText` with a
    // Cancel button until end().
    virtual void begin(const QString& noticeText, const QString& waitText, const QString& url) = 0;
    // True once the user has pressed Cancel.
    virtual bool cancelled() const = 0;
    virtual void end() = 0;
};

// One send in progress, off the window's thread: it logs through the send log, collects what
// the user is to be told, and can show a notice and wait for OK on the window's thread.
class SendSession {
public:
    SendSession(const SendLog& log, QString startDirectory, SendEnvironment environment,
                std::function<void(const QString&)> showNoticeAndWait,
                const std::atomic<bool>* cancel = nullptr);

    // Writes a line of the send log. A line that cannot be written does not stop the send;
    // the user is told once, at the end, that the log is incomplete.
    void log(const QString& text);
    // A message for the user, shown when the send has returned.
    void tell(const QString& text, const QString& informativeText = {}, const QString& path = {});
    // A failure: logged first, then told, as every failure of a send is. A `sentence` for the
    // user (FailureSentences.h) is told before the text and not logged: the log keeps the
    // send's own text, which the box shows too.
    void fail(const QString& text, const QString& informativeText = {},
              const QString& sentence = {}, const QString& path = {});
    // The user stopped the send. That is no failure: the log gets the send's own line with 中止
    // and the user is told that the send was stopped, with `informativeText` and `path` saying
    // where the message was kept.
    void stop(const QString& caption, const QString& informativeText = {},
              const QString& path = {});
    // Shows a notice at once and waits until the user has read it.
    void showNoticeAndWait(const QString& text);

    // The messages to show, in order, with a note about the log at the end if it failed.
    std::vector<SendNotice> takeNotices();

    const SendEnvironment& environment() const { return environment_; }
    const std::atomic<bool>* cancel() const { return cancel_; }

    // The run's kept sign-ins and the way to a new one, for lines that sign in with OAuth 2.0.
    void useSignIns(KeptSignIns* signIns, SignInPrompt* prompt) {
        signIns_ = signIns;
        signInPrompt_ = prompt;
    }
    KeptSignIns* signIns() const { return signIns_; }
    SignInPrompt* signInPrompt() const { return signInPrompt_; }
    QString tmpFolder() const;
    const QString& startDirectory() const { return startDirectory_; }

private:
    const SendLog& log_;
    QString startDirectory_;
    SendEnvironment environment_;
    std::function<void(const QString&)> showNoticeAndWait_;
    const std::atomic<bool>* cancel_;
    KeptSignIns* signIns_ = nullptr;
    SignInPrompt* signInPrompt_ = nullptr;
    std::vector<SendNotice> notices_;
    QString logFailure_;
};

} // namespace reportmail
