#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <utility>

namespace platform {

// Splits the processors the calling thread may use between it and `thread`, so the two share
// none: a thread started by a program that has only just begun is often put on its parent's
// processor, or the parent is later moved onto the thread's, and one waits behind the other for
// as long as a third of the work before the system parts them. Returns what gives the calling
// thread its processors back. Nothing changes where there is one processor.
std::function<void()> splitProcessorsWith(std::thread& thread);

// Work started at once on a thread of its own that shares no processor with the caller while it
// runs (see splitProcessorsWith), for work that competes with what the caller does meanwhile.
// Like a future of std::async, it waits for the work to end when it is destroyed.
template <typename T> class OtherProcessorTask {
public:
    OtherProcessorTask() = default;
    explicit OtherProcessorTask(std::function<T()> work) {
        std::packaged_task<T()> task(std::move(work));
        result_ = task.get_future();
        thread_ = std::thread(std::move(task));
        restoreCaller_ = splitProcessorsWith(thread_);
    }
    OtherProcessorTask(OtherProcessorTask&&) noexcept = default;
    OtherProcessorTask& operator=(OtherProcessorTask&& other) noexcept {
        finish();
        result_ = std::move(other.result_);
        thread_ = std::move(other.thread_);
        restoreCaller_ = std::move(other.restoreCaller_);
        return *this;
    }
    OtherProcessorTask(const OtherProcessorTask&) = delete;
    OtherProcessorTask& operator=(const OtherProcessorTask&) = delete;
    ~OtherProcessorTask() { finish(); }

    bool valid() const { return result_.valid(); }
    // The result is there: get() returns without waiting.
    bool isReady() const {
        return result_.valid() &&
               result_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    // Waits for the result; once only.
    T get() {
        T value = result_.get();
        finish();
        return value;
    }

private:
    void finish() {
        if (thread_.joinable())
            thread_.join();
        if (restoreCaller_)
            std::exchange(restoreCaller_, nullptr)();
    }

    std::future<T> result_;
    std::thread thread_;
    std::function<void()> restoreCaller_;
};

} // namespace platform
