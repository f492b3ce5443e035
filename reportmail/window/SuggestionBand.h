#pragma once

#include "knowledge/Entry.h"
#include "knowledge/MaterialsOpener.h"
#include "knowledge/search/SearchMatching.h"
#include "knowledge/store/AnswerSuggestions.h"
#include "reportmail/send/SendLog.h"
#include "reportmail/suggest/SuggestionFeed.h"

#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QTextEdit;

namespace reportmail {

// What the report window needs of the knowledge side to suggest answers; app/ hands it in.
struct SuggestionServices {
    // The ranking; without it the window has no band and looks as it always did.
    std::shared_ptr<knowledge::AnswerSuggestions> answers;
    // Opens the materials of an answer shown, as the knowledge window opens them.
    std::shared_ptr<knowledge::MaterialsOpener> materials;
    // How the words a report shares with an entry are compared: as the search compares.
    knowledge::SearchMatching matching = knowledge::SearchMatching::Folded;
    Clock clock = systemLocalTime; // the time stamps of 回答候補.Log
    std::chrono::milliseconds pause{300};
};

// The band below the report window's controls: the entries that may answer the report being
// typed, best first, and the answer the user chose to read, with the words the report shares
// with it marked. Nothing here ever shows a message box: a failure is a quiet note in the band.
class SuggestionBand final : public QWidget {
    Q_OBJECT
public:
    static constexpr int HeightTwips = 2700;

    // `currentReport` gives the report's subject and body as they are at that moment.
    SuggestionBand(SuggestionServices services, std::function<QString()> currentReport,
                   QWidget* parent);

    // The subject or the body has changed.
    void reportChanged();
    // The entries whose answers were read, each once, in the order first read.
    const std::vector<std::int64_t>& opened() const { return opened_; }
    // Suggestions or an answer are still to come.
    bool isWaiting() const { return feed_->isWaiting() || reading_; }

Q_SIGNALS:
    // The user said the shown answer solved the report.
    void solved(qint64 key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void list(const QString& report, const SuggestionFeed::Found& found);
    void note(const QString& text, const QString& detail = {});
    // The list as the last answer left it, or what the band says in its place.
    void showListState();
    void readChosen();
    void showAnswer(const knowledge::Entry& entry);
    void showList();
    void toggleMaterials();
    void openMaterial();

    SuggestionServices services_;
    SuggestionFeed* feed_ = nullptr;
    QString report_;
    std::optional<knowledge::Entry> shown_;
    std::vector<std::int64_t> opened_;
    bool reading_ = false;
    QString listNote_;
    QString listDetail_;

    QLabel* 見出し_ = nullptr;
    QLabel* 説明_ = nullptr;
    QListWidget* 回答候補_ = nullptr;
    QTextEdit* 回答表示_ = nullptr;
    QListWidget* 回答資料_ = nullptr;
    QPushButton* 一覧に戻る_ = nullptr;
    QPushButton* 添付資料_ = nullptr;
    QPushButton* 解決_ = nullptr;
};

} // namespace reportmail
