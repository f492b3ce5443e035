#pragma once

#include "knowledge/Entry.h"
#include "knowledge/search/SearchInput.h"
#include "knowledge/store/KnowledgeStore.h"
#include "knowledge/store/StoreSettings.h"
#include "knowledge/window/MaterialsPanel.h"
#include "knowledge/window/ResultList.h"
#include "platform/system/FileOpener.h"
#include "platform/system/Prompter.h"

#include <QThreadPool>
#include <QWidget>
#include <array>
#include <optional>

class QLineEdit;
class QPushButton;
class QRadioButton;
class QTextEdit;
class QTreeView;
class QTreeWidget;

namespace knowledge {

// The program's start-up window: keyword search over the knowledge base, the question and
// answer of the selected hit, and the commands that add, rewrite and delete entries. Statements
// run on a worker thread; while one runs, the window shows a busy cursor and ignores the
// search and editing commands.
class KnowledgeWindow final : public QWidget {
    Q_OBJECT
public:
    KnowledgeWindow(KnowledgeStore store, StoreSettings settings, platform::Prompter& prompter,
                    platform::FileOpener& opener, QWidget* parent = nullptr);
    // A window built while its store is still being opened; it gets the store through
    // attachStore() before it is shown.
    KnowledgeWindow(StoreSettings settings, platform::Prompter& prompter,
                    platform::FileOpener& opener, QWidget* parent = nullptr);
    void attachStore(KnowledgeStore store) { store_ = std::move(store); }
    ~KnowledgeWindow() override;

    // Shows the window centred on its screen with the focus in KeyWord(0).
    void showCentred();

    // Appends a stored entry as the last, selected row of 一覧.
    void appendEntryRow(const Entry& entry);
    // The same for an entry that another part of this program (the report window's Kwib追加)
    // stored through a connection of its own; the search finds it from now on.
    void appendStoredEntry(const Entry& entry);

    const StoreSettings& storeSettings() const { return settings_; }
    // A statement runs, or the chosen row's entry is still being read.
    bool isBusy() const { return busy_ || awaitedKey_.has_value(); }

Q_SIGNALS:
    // The user asked for the trouble-report window.
    void reportWindowRequested();
    // The window's first picture is on the screen (once, after showCentred()).
    void shownOnScreen();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildControls();
    void setTabOrderOfControls();

    void search();
    void listResult(platform::Result<SearchResult> found);
    void showChosenRow();
    // A server's hits are read a batch at a time as they come in sight.
    void fetchEntries(std::uint64_t generation, std::size_t batch, std::vector<std::int64_t> keys);
    void showAwaitedRow(const std::optional<platform::Error>& failure);
    // The chosen row is no longer awaited (shown, gone, failed, or another row chosen).
    void stopAwaitingRow();
    void forgetGoneRows(const std::vector<std::int64_t>& keys);
    void clearBoxes();
    void addEntry();
    void rewriteEntry();
    void deleteEntry();
    // What 書換 and 削除 need before they touch the store: rows listed, a question typed and a
    // row chosen. Tells the user what is missing; gives the chosen row.
    std::optional<int> rowToChange();

    QString questionText() const;
    QString answerText() const;
    void setBoxes(const std::optional<Entry>& entry);
    // Marks in the question and answer boxes where the last search's keywords matched `entry`.
    void highlightMatches(const Entry& entry);
    void setBusy(bool busy);
    // Runs `work` on the store off the window's thread, then `done` on it.
    template <typename Work, typename Done> void runOnStore(Work work, Done done);

    KnowledgeStore store_;
    StoreSettings settings_;
    platform::Prompter& prompter_;
    QThreadPool storeThread_;
    bool busy_ = false;
    // The key of the chosen row whose entry is being read; the commands wait for it.
    std::optional<std::int64_t> awaitedKey_;
    bool indexAfterFirstPaint_ = false;
    // The keywords of the search whose hits are listed; their matches are marked in the boxes.
    std::optional<SearchInput> listedSearch_;

    std::array<QLineEdit*, 3> keyWord_{};
    std::array<QRadioButton*, 2> or条件_{};
    std::array<QRadioButton*, 2> and条件_{};
    QPushButton* 検索_ = nullptr;
    QPushButton* メール_ = nullptr;
    QTreeView* 一覧_ = nullptr;
    ResultList* results_ = nullptr;
    QTextEdit* 質問_ = nullptr;
    QTextEdit* 回答_ = nullptr;
    QPushButton* 添付資料_ = nullptr;
    QTreeWidget* 資料_ = nullptr;
    MaterialsPanel* materials_ = nullptr;
    QPushButton* 消去_ = nullptr;
    QPushButton* 追加資料_ = nullptr;
    QPushButton* 追加_ = nullptr;
    QPushButton* 書換_ = nullptr;
    QPushButton* 削除_ = nullptr;
};

} // namespace knowledge
