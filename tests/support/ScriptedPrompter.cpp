/*
 * Plays the user for the code under test. What is asked or shown goes into lists that a test
 * collects, and each question, file dialog or cancel takes the front entry of a queue filled
 * beforehand. With an empty queue a question or file dialog fails the test and gets a fallback,
 * while a missing cancel just means nobody presses Cancel. The destructor turns what is left in
 * those queues and lists, or still on the screen, into failures.
 */
#include "ScriptedPrompter.h"

#include <gtest/gtest.h>

namespace testsupport {

ScriptedPrompter::~ScriptedPrompter() {
    EXPECT_TRUE(answers_.empty()) << answers_.size() << " prepared answer(s) never asked for";
    EXPECT_TRUE(files_.empty()) << files_.size() << " prepared file choice(s) never asked for";
    for (const auto& message : messages_)
        ADD_FAILURE() << "message nobody checked: " << message.text.toStdString();
    EXPECT_TRUE(fileRequests_.empty()) << "file dialog nobody checked";
    EXPECT_TRUE(cancelPending_.empty()) << "a prepared cancel was never used";
    EXPECT_EQ(*pendingOpen_, 0) << "a message with a Cancel button was left on the screen";
    EXPECT_TRUE(cancelAfter_.empty()) << "prepared cancel of a progress dialog never used";
    EXPECT_TRUE(progressRequests_.empty()) << "progress dialog nobody checked";
}

std::vector<platform::Message> ScriptedPrompter::takeMessages() {
    // The list is left empty, so each message is handed out once and the destructor no longer
    // counts it as unchecked.
    return std::exchange(messages_, {});
}

std::vector<platform::ProgressRequest> ScriptedPrompter::takeProgressRequests() {
    return std::exchange(progressRequests_, {});
}

std::vector<platform::OpenFileRequest> ScriptedPrompter::takeFileRequests() {
    return std::exchange(fileRequests_, {});
}

void ScriptedPrompter::inform(const platform::Message& message) {
    messages_.push_back(message);
}

platform::Answer ScriptedPrompter::ask(const platform::Message& message,
                                       platform::Answer defaultAnswer) {
    defaultsAsked.push_back(defaultAnswer);
    // An unprepared question gets No whatever default was offered; askToRetry() falls back to
    // Cancel, so a retry loop can end.
    return nextAnswer(message, platform::Answer::No);
}

platform::Answer ScriptedPrompter::askToRetry(const platform::Message& message) {
    return nextAnswer(message, platform::Answer::Cancel);
}

platform::Answer ScriptedPrompter::nextAnswer(const platform::Message& message,
                                              platform::Answer unprepared) {
    messages_.push_back(message);
    if (answers_.empty()) {
        ADD_FAILURE() << "unexpected question: " << message.text.toStdString();
        return unprepared;
    }
    // The entry leaves the queue before whileOpen runs, so a question raised from inside it takes
    // the next answer, not this one again.
    PreparedAnswer prepared = std::move(answers_.front());
    answers_.pop_front();
    if (prepared.whileOpen)
        prepared.whileOpen();
    return prepared.answer;
}

namespace {

class ScriptedPending final : public platform::PendingMessage {
public:
    explicit ScriptedPending(std::shared_ptr<int> open)
        : open_(std::move(open)) {
        ++*open_;
    }
    ~ScriptedPending() override { --*open_; }

private:
    // Shared with the prompter, so the count is still there if this object outlives it.
    std::shared_ptr<int> open_;
};

} // namespace

std::unique_ptr<platform::PendingMessage>
ScriptedPrompter::showCancellable(const platform::Message& message,
                                  std::function<void()> onCancel) {
    messages_.push_back(message);
    auto pending = std::make_unique<ScriptedPending>(pendingOpen_);
    if (!cancelPending_.empty()) {
        // The cancel runs before the caller holds the returned object, and the message counts as
        // open until that object is destroyed.
        cancelPending_.pop_front();
        if (onCancel)
            onCancel();
    }
    return pending;
}

std::optional<QString> ScriptedPrompter::chooseOpenFile(const platform::OpenFileRequest& request) {
    fileRequests_.push_back(request);
    if (files_.empty()) {
        ADD_FAILURE() << "unexpected file dialog: " << request.title.toStdString();
        return std::nullopt;
    }
    FileAnswer answer = std::move(files_.front());
    files_.pop_front();
    if (answer.whileOpen)
        answer.whileOpen();
    return answer.path;
}

void ScriptedPrompter::runWithProgress(const platform::ProgressRequest& request,
                                       const std::function<void(platform::ProgressSink&)>& work) {
    progressRequests_.push_back(request);
    class Sink final : public platform::ProgressSink {
    public:
        Sink(ScriptedPrompter& prompter, std::optional<int> cancelAfter)
            : prompter_(prompter)
            , cancelAfter_(cancelAfter) {}
        bool report(std::int64_t done, std::int64_t total) override {
            prompter_.progressReports.emplace_back(done, total);
            ++reports_;
            // With cancelAfter at 2 the first report returns true, as 1 is below 2, and the second
            // returns false. Without a value it never asks the work to stop.
            return !cancelAfter_ || reports_ < *cancelAfter_;
        }

    private:
        ScriptedPrompter& prompter_;
        std::optional<int> cancelAfter_;
        int reports_ = 0;
    };
    std::optional<int> cancelAfter;
    if (!cancelAfter_.empty()) {
        cancelAfter = cancelAfter_.front();
        cancelAfter_.pop_front();
    }
    Sink sink(*this, cancelAfter);
    work(sink);
}

} // namespace testsupport
