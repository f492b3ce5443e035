#include "ScriptedPrompter.h"

#include <gtest/gtest.h>

namespace testsupport {

ScriptedPrompter::~ScriptedPrompter() {
    EXPECT_TRUE(answers_.empty()) << answers_.size() << " prepared answer(s) never asked for";
    EXPECT_TRUE(files_.empty()) << files_.size() << " prepared file choice(s) never asked for";
    for (const auto& message : messages_)
        ADD_FAILURE() << "message nobody checked: " << message.text.toStdString();
    EXPECT_TRUE(fileRequests_.empty()) << "file dialog nobody checked";
}

std::vector<platform::Message> ScriptedPrompter::takeMessages() {
    return std::exchange(messages_, {});
}

std::vector<platform::OpenFileRequest> ScriptedPrompter::takeFileRequests() {
    return std::exchange(fileRequests_, {});
}

void ScriptedPrompter::inform(const platform::Message& message) {
    messages_.push_back(message);
}

platform::Answer ScriptedPrompter::ask(const platform::Message& message,
                                       platform::Answer defaultAnswer) {
    messages_.push_back(message);
    defaultsAsked.push_back(defaultAnswer);
    if (answers_.empty()) {
        ADD_FAILURE() << "unexpected question: " << message.text.toStdString();
        return platform::Answer::No;
    }
    const auto answer = answers_.front();
    answers_.pop_front();
    return answer;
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

} // namespace testsupport
