#include "reportmail/suggest/SuggestionFeed.h"

#include "platform/system/BackgroundTask.h"

#include <utility>

namespace reportmail {

SuggestionFeed::SuggestionFeed(std::shared_ptr<knowledge::AnswerSuggestions> source,
                               std::chrono::milliseconds pause,
                               std::function<QString()> currentReport, Listed listed,
                               QObject* parent)
    : QObject(parent)
    , source_(std::move(source))
    , currentReport_(std::move(currentReport))
    , listed_(std::move(listed)) {
    worker_.setMaxThreadCount(1);
    pause_.setSingleShot(true);
    pause_.setInterval(pause);
    // Told before the asking, so that a watcher's clock starts ahead of all the asking does.
    connect(&pause_, &QTimer::timeout, this, &SuggestionFeed::pauseEnded);
    connect(&pause_, &QTimer::timeout, this, &SuggestionFeed::ask);
}

SuggestionFeed::~SuggestionFeed() {
    // A ranking under way finishes; what it found is dropped with the feed.
    worker_.waitForDone();
}

void SuggestionFeed::reportChanged() {
    ++change_;
    pause_.start();
}

void SuggestionFeed::ask() {
    // One ranking at a time: a report that changes while one runs is asked about when it ends.
    if (ranking_ || asked_ == change_)
        return;
    asked_ = change_;
    const std::uint64_t change = change_;
    const QString reportText = currentReport_();
    if (reportText.trimmed().isEmpty()) {
        answered(change, reportText, std::vector<knowledge::Suggestion>{});
        return;
    }
    ranking_ = true;
    platform::runInBackground(
        worker_, this,
        [source = source_, reportText] { return source->suggest(reportText, Limit); },
        [this, change, reportText](const Found& found) {
            ranking_ = false;
            answered(change, reportText, found);
            if (!pause_.isActive())
                ask();
        });
}

void SuggestionFeed::answered(std::uint64_t change, const QString& reportText, const Found& found) {
    // Typed on since: the list waits for the answer about the report as it is now.
    if (change != change_)
        return;
    listedFor_ = change;
    listed_(reportText, found);
}

void SuggestionFeed::readEntry(std::int64_t key,
                               std::function<void(platform::Result<knowledge::Entry>)> done) {
    platform::runInBackground(
        worker_, this, [source = source_, key] { return source->entry(key); }, std::move(done));
}

} // namespace reportmail
