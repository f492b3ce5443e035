#pragma once

#include "knowledge/Entry.h"
#include "knowledge/store/AnswerSuggestions.h"
#include "platform/system/Result.h"

#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace reportmail {

// Keeps the suggested answers in step with the report being typed: asks for them a pause after
// the last change, never while keys are still coming, on a worker of its own so that typing
// never waits for the ranking, and hands on only what was found for the report as it is now:
// an answer for an older text is dropped.
class SuggestionFeed final : public QObject {
    Q_OBJECT
public:
    // The most entries a list shows.
    static constexpr std::size_t Limit = 5;

    using Found = platform::Result<std::vector<knowledge::Suggestion>>;
    // On the window's thread: what was found for `reportText`, the report as it is now. A blank
    // report is answered with an empty list without asking.
    using Listed = std::function<void(const QString& reportText, const Found& found)>;

    // `currentReport` gives the report's text as it is at that moment; it is asked once a
    // pause has ended, never at each key, so a long body is not copied out keystroke by
    // keystroke.
    SuggestionFeed(std::shared_ptr<knowledge::AnswerSuggestions> source,
                   std::chrono::milliseconds pause, std::function<QString()> currentReport,
                   Listed listed, QObject* parent = nullptr);
    ~SuggestionFeed() override;

    // The report has changed: the pause starts again.
    void reportChanged();
    // Reads a suggested entry as it is stored now, on the feed's worker; `done` runs on the
    // window's thread, unless the feed is gone by then.
    void readEntry(std::int64_t key, std::function<void(platform::Result<knowledge::Entry>)> done);

    // A pause runs, or an answer for the report as it is now is still to come.
    bool isWaiting() const { return pause_.isActive() || listedFor_ != change_; }

Q_SIGNALS:
    // The pause after the report's last change has just ended; the suggestions are asked for
    // next. The window needs nothing of it: it marks where the wait for the list begins, for
    // whoever times that wait.
    void pauseEnded();

private:
    void ask();
    void answered(std::uint64_t change, const QString& reportText, const Found& found);

    std::shared_ptr<knowledge::AnswerSuggestions> source_;
    std::function<QString()> currentReport_;
    Listed listed_;
    QTimer pause_;
    QThreadPool worker_;
    std::uint64_t change_ = 0;    // counts the report's changes
    std::uint64_t asked_ = 0;     // the change last asked about
    std::uint64_t listedFor_ = 0; // the change last answered for
    bool ranking_ = false;        // a ranking runs on the worker
};

} // namespace reportmail
