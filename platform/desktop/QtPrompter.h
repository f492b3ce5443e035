#pragma once

#include "platform/system/Prompter.h"

class QFileDialog;

namespace platform {

// The program's Prompter: Qt's message boxes and file dialog, modal to the active window.
class QtPrompter final : public Prompter {
public:
    void inform(const Message& message) override;
    Answer ask(const Message& message, Answer defaultAnswer) override;
    Answer askToRetry(const Message& message) override;
    std::optional<QString> chooseOpenFile(const OpenFileRequest& request) override;
    // A window-modal box over the active window: the user can move nothing else in it, and
    // the program goes on.
    std::unique_ptr<PendingMessage> showCancellable(const Message& message,
                                                    std::function<void()> onCancel) override;
    void runWithProgress(const ProgressRequest& request,
                         const std::function<void(ProgressSink&)>& work) override;
};

// A message box's informative text as rich text: the message's informative text, then its path
// on a line of its own that never breaks, so no name is cut in two. Empty when the message
// names no path.
QString informativeRichText(const Message& message);

// The dialog's name filter for one filter: "*.*" means every file, also one without a dot, and
// letters match either case: the files users pick come from Windows tools that spell extensions
// in either case ("REPORT.REP", "report.rep").
QString nameFilterFor(const FileFilter& filter);

// Sets up an open-file dialog for `request`. The filter box shows each filter's description as
// given; the patterns that match either letter case stay behind it, out of sight.
void prepareOpenFileDialog(QFileDialog& dialog, const OpenFileRequest& request);

} // namespace platform
