#pragma once

#include "bench/common/Stopwatch.h"
#include "knowledge/search/SearchStatement.h"
#include "knowledge/window/KnowledgeWindow.h"
#include "platform/system/FileOpener.h"
#include "platform/system/Prompter.h"
#include "platform/system/Result.h"

#include <memory>
#include <utility>
#include <vector>

namespace searchbench {

// Takes the place of the message boxes: the benchmark must never block on one, and a search
// with hits must show none.
class RecordingPrompter final : public platform::Prompter {
public:
    void inform(const platform::Message& message) override { messages.push_back(message); }
    platform::Answer ask(const platform::Message& message, platform::Answer) override {
        messages.push_back(message);
        return platform::Answer::No;
    }
    platform::Answer askToRetry(const platform::Message& message) override {
        messages.push_back(message);
        return platform::Answer::Cancel;
    }
    std::optional<QString> chooseOpenFile(const platform::OpenFileRequest&) override {
        return std::nullopt;
    }
    std::unique_ptr<platform::PendingMessage> showCancellable(const platform::Message& message,
                                                              std::function<void()>) override {
        messages.push_back(message);
        return std::make_unique<platform::PendingMessage>();
    }
    // The search shows no progress dialog; work that asks for one runs here, unobserved.
    void runWithProgress(const platform::ProgressRequest&,
                         const std::function<void(platform::ProgressSink&)>& work) override {
        class Unwatched final : public platform::ProgressSink {
            bool report(std::int64_t, std::int64_t) override { return true; }
        } sink;
        work(sink);
    }
    std::vector<platform::Message> messages;
};

// The search never opens a material file; should a click do so, it is recorded, not started.
class RecordingFileOpener final : public platform::FileOpener {
public:
    void open(const QString& path, const QString&) override { opened.push_back(path); }
    std::vector<QString> opened;
};

struct WindowRun {
    bench::Elapsed time;   // from the click on 検索 to the list and the first row's texts drawn
    bench::Elapsed filled; // from the click to the list filled and the first row in the boxes
    std::int64_t rows = 0;
};

struct HeapRun {
    std::int64_t rows = 0;
    std::int64_t listedTextBytes = 0; // UTF-16 bytes of every listed question, answer, materials
    std::int64_t heapGrowth = 0;      // allocator bytes in use, after listing minus before
    std::int64_t heapPeakGrowth = 0;  // the most seen while the search ran, minus before
};

// A real knowledge window over a store, shown on the offscreen platform and driven as a user
// drives it: keywords typed into the boxes, a click on 検索.
class WindowSearch {
public:
    static platform::Result<std::unique_ptr<WindowSearch>>
    open(const knowledge::StoreSettings& settings);
    ~WindowSearch();

    // One timed search; checks that the first row is selected and shown in 質問 and 回答.
    platform::Result<WindowRun> run(const knowledge::SearchInput& input);
    // The keys of the listed rows in their order, and the texts of the first screenful.
    std::pair<std::vector<std::int64_t>, std::vector<knowledge::Entry>> listed() const;
    // One search with the list emptied first, watching the allocator instead of the clock.
    platform::Result<HeapRun> measureHeap(const knowledge::SearchInput& input);

private:
    WindowSearch() = default;
    void enter(const knowledge::SearchInput& input);
    // Clicks 検索 and lets the event loop run until the window is no longer busy (`filled`) and
    // the list and the boxes are drawn (`shown`), both timed from the button's release;
    // `whileWaiting` runs between events.
    void clickSearchAndWait(const std::function<void()>& whileWaiting = {},
                            bench::Elapsed* filled = nullptr, bench::Elapsed* shown = nullptr);
    // Handles every event that is ready, waiting for none.
    static void drainEvents();
    platform::Status checkFirstRowShown() const;

    RecordingPrompter prompter_;
    RecordingFileOpener opener_;
    std::unique_ptr<knowledge::KnowledgeWindow> window_;
};

} // namespace searchbench
