#pragma once

#include "platform/system/Prompter.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace testsupport {

// The test double of the Prompter: it records every message, hands out the answers a test has
// prepared, and fails the test when a question comes that has no answer, when a prepared answer
// is left unused, or when a message is left that the test never looked at.
class ScriptedPrompter final : public platform::Prompter {
public:
    struct FileAnswer {
        std::optional<QString> path;
        std::function<void()> whileOpen; // runs while the dialog would be open
    };

    ~ScriptedPrompter() override;

    // The answer to the next question; `whileOpen` runs while its box would be open.
    void answerNext(platform::Answer answer, std::function<void()> whileOpen = {}) {
        answers_.push_back({answer, std::move(whileOpen)});
    }
    void chooseNext(std::optional<QString> path, std::function<void()> whileOpen = {}) {
        files_.push_back({std::move(path), std::move(whileOpen)});
    }
    // The next message with a Cancel button is cancelled as soon as it is shown.
    void cancelNextPending() { cancelPending_.push_back(true); }

    // The messages with a Cancel button still on the screen.
    int pendingShown() const { return *pendingOpen_; }

    // The next progress dialog's Cancel is pressed when the work has reported `reports` times.
    void cancelProgressAfter(int reports) { cancelAfter_.push_back(reports); }
    // The progress dialogs shown since the last call.
    std::vector<platform::ProgressRequest> takeProgressRequests();

    // The messages and questions shown since the last call, oldest first.
    std::vector<platform::Message> takeMessages();
    // The file dialogs shown since the last call.
    std::vector<platform::OpenFileRequest> takeFileRequests();

    void inform(const platform::Message& message) override;
    platform::Answer ask(const platform::Message& message, platform::Answer defaultAnswer) override;
    platform::Answer askToRetry(const platform::Message& message) override;
    std::optional<QString> chooseOpenFile(const platform::OpenFileRequest& request) override;
    std::unique_ptr<platform::PendingMessage>
    showCancellable(const platform::Message& message, std::function<void()> onCancel) override;
    // Runs the work on the calling thread; every report it makes is kept in progressReports.
    void runWithProgress(const platform::ProgressRequest& request,
                         const std::function<void(platform::ProgressSink&)>& work) override;

    std::vector<std::pair<std::int64_t, std::int64_t>> progressReports; // (done, total)
    std::vector<platform::Answer> defaultsAsked; // the default answer of each question

private:
    platform::Answer nextAnswer(const platform::Message& message, platform::Answer unprepared);

    struct PreparedAnswer {
        platform::Answer answer;
        std::function<void()> whileOpen;
    };
    std::deque<PreparedAnswer> answers_;
    std::deque<FileAnswer> files_;
    std::deque<bool> cancelPending_;
    std::shared_ptr<int> pendingOpen_ = std::make_shared<int>(0);
    std::vector<platform::Message> messages_;
    std::vector<platform::OpenFileRequest> fileRequests_;
    std::deque<int> cancelAfter_;
    std::vector<platform::ProgressRequest> progressRequests_;
};

} // namespace testsupport
