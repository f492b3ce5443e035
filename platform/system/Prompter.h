#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

enum class MessageIcon { None, Information, Exclamation, Question, Stop };
enum class Answer { Yes, No, Retry, Cancel };

struct Message {
    QString text;
    QString title;
    MessageIcon icon = MessageIcon::None;
    QString informativeText; // a second, smaller line under the text; empty for none
    // A file's path, shown on a line of its own under the informative text and broken, where
    // it must be, only after a folder's separator, never inside a name.
    QString path = {};
};

struct FileFilter {
    QString description;  // what the dialog's filter box shows
    QStringList patterns; // wildcard patterns, matched without regard to letter case
};

struct OpenFileRequest {
    QString title;
    QString initialFolder;
    std::vector<FileFilter> filters;
    int selectedFilter = 0;
    bool mustExist = true; // false: a typed name of a file that does not exist is accepted
};

// A message that stays on the screen while the program waits for something; destroying the
// handle takes it away.
class PendingMessage {
public:
    virtual ~PendingMessage() = default;
};

struct ProgressRequest {
    QString title;
    QString label; // what is being done, above the bar
};

// How long work that runs under a progress dialog tells the dialog how far it got.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // May be called from any thread and as often as the work likes. Returns false once the user
    // has asked to stop; the work then stops and returns.
    virtual bool report(std::int64_t done, std::int64_t total) = 0;
};

// Every message box and file dialog of the program goes through this interface, so tests can
// answer them from a script instead of blocking on a modal dialog.
class Prompter {
public:
    virtual ~Prompter() = default;
    // A message with an OK button only.
    virtual void inform(const Message& message) = 0;
    // A question with Yes and No buttons.
    virtual Answer ask(const Message& message, Answer defaultAnswer) = 0;
    // A failure that may go away, with Retry (the default) and Cancel buttons; the answer is
    // Answer::Retry or Answer::Cancel.
    virtual Answer askToRetry(const Message& message) = 0;
    // The chosen file's full path, or nothing when the user cancelled or the dialog failed.
    virtual std::optional<QString> chooseOpenFile(const OpenFileRequest& request) = 0;
    // A message with a Cancel button that does not wait: it stays until the handle is
    // destroyed, and `onCancel` runs (on the window's thread) when the user presses Cancel.
    virtual std::unique_ptr<PendingMessage> showCancellable(const Message& message,
                                                            std::function<void()> onCancel) = 0;
    // Runs `work` away from the window thread while a modal progress dialog with a Cancel
    // button shows what it reports; returns once `work` has returned.
    virtual void runWithProgress(const ProgressRequest& request,
                                 const std::function<void(ProgressSink&)>& work) = 0;
};

} // namespace platform
