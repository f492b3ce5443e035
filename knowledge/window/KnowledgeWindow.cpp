#include "knowledge/window/KnowledgeWindow.h"

#include "knowledge/EntryText.h"
#include "knowledge/KnowledgeMessages.h"
#include "knowledge/search/MatchHighlights.h"
#include "knowledge/search/SearchStatement.h"
#include "platform/desktop/TextHighlight.h"
#include "platform/desktop/WindowLayout.h"
#include "platform/store/StoreError.h"
#include "platform/system/BackgroundTask.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <memory>
#include <type_traits>

using platform::Answer;
using platform::MessageIcon;

namespace knowledge {

namespace {

bool isInterrupted(const platform::Error& error) {
    return platform::storeErrorKind(error) == platform::StoreErrorKind::Interrupted;
}

} // namespace

KnowledgeWindow::KnowledgeWindow(KnowledgeStore store, StoreSettings settings,
                                 platform::Prompter& prompter, platform::FileOpener& opener,
                                 QWidget* parent)
    : KnowledgeWindow(std::move(settings), prompter, opener, parent) {
    attachStore(std::move(store));
}

KnowledgeWindow::KnowledgeWindow(StoreSettings settings, platform::Prompter& prompter,
                                 platform::FileOpener& opener, QWidget* parent)
    : QWidget(parent)
    , settings_(std::move(settings))
    , prompter_(prompter) {
    // One worker thread owns every statement, so the connection is never used by two at once.
    storeThread_.setMaxThreadCount(1);
    storeThread_.setExpiryTimeout(-1);
    buildControls();
    materials_ =
        new MaterialsPanel(資料_, *results_, prompter_, opener, [this] { return isBusy(); });
    results_->model().setFetcher(
        [this](std::uint64_t generation, std::size_t batch, std::vector<std::int64_t> keys) {
            fetchEntries(generation, batch, std::move(keys));
        });
    connect(&results_->model(), &ResultListModel::entriesFetched, this,
            &KnowledgeWindow::showAwaitedRow);
    connect(results_, &ResultList::entriesGone, this, &KnowledgeWindow::forgetGoneRows);

    connect(検索_, &QPushButton::clicked, this, &KnowledgeWindow::search);
    connect(results_, &ResultList::rowChosenByUser, this, &KnowledgeWindow::showChosenRow);
    connect(消去_, &QPushButton::clicked, this, &KnowledgeWindow::clearBoxes);
    connect(追加_, &QPushButton::clicked, this, &KnowledgeWindow::addEntry);
    connect(書換_, &QPushButton::clicked, this, &KnowledgeWindow::rewriteEntry);
    connect(削除_, &QPushButton::clicked, this, &KnowledgeWindow::deleteEntry);
    connect(添付資料_, &QPushButton::clicked, materials_, &MaterialsPanel::toggle);
    connect(追加資料_, &QPushButton::clicked, materials_, &MaterialsPanel::addFile);
    connect(メール_, &QPushButton::clicked, this, &KnowledgeWindow::reportWindowRequested);
    // The marks say why the entry was found; once its text is edited they would point at the
    // wrong characters.
    for (QTextEdit* box : {質問_, 回答_})
        connect(box, &QTextEdit::textChanged, box, [box] { platform::clearHighlights(*box); });
    // The メール button stays hidden; Ctrl+M does what its click does.
    auto* mailShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_M), this);
    connect(mailShortcut, &QShortcut::activated, this, &KnowledgeWindow::reportWindowRequested);
}

KnowledgeWindow::~KnowledgeWindow() {
    store_.interrupt();
    storeThread_.waitForDone();
}

void KnowledgeWindow::showCentred() {
    platform::centreOnScreen(this);
    show();
    activateWindow();
    keyWord_[0]->setFocus();
    // The index is built once the window is on the screen (see paintEvent).
    indexAfterFirstPaint_ = true;
}

void KnowledgeWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!indexAfterFirstPaint_)
        return;
    indexAfterFirstPaint_ = false;
    // A zero timer fires once the event loop has nothing else to do, so the first picture is
    // painted and on the screen before the build's threads compete with it (the top level is
    // painted before its children). A search clicked meanwhile waits for the build behind the
    // busy cursor; a failure here is the first search's to report.
    QTimer::singleShot(0, this, [this] {
        storeThread_.start([this] { (void)store_.prepareIndex(); });
        Q_EMIT shownOnScreen();
    });
}

void KnowledgeWindow::closeEvent(QCloseEvent* event) {
    // Closing is never refused: a running statement is stopped and the store closed.
    store_.interrupt();
    storeThread_.waitForDone();
    store_.close();
    event->accept();
}

bool KnowledgeWindow::eventFilter(QObject* watched, QEvent* event) {
    // Enter in a keyword box does nothing: it neither starts a search nor changes the text.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            std::find(keyWord_.begin(), keyWord_.end(), watched) != keyWord_.end())
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

template <typename Work, typename Done> void KnowledgeWindow::runOnStore(Work work, Done done) {
    using Outcome = std::invoke_result_t<Work, KnowledgeStore&>;
    setBusy(true);
    platform::runInBackground(
        storeThread_, this, [this, work = std::move(work)]() mutable { return work(store_); },
        [this, done = std::move(done)](Outcome outcome) mutable {
            setBusy(false);
            done(std::move(outcome));
        });
}

void KnowledgeWindow::setBusy(bool busy) {
    busy_ = busy;
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

QString KnowledgeWindow::questionText() const {
    return toStoredLineBreaks(質問_->toPlainText());
}
QString KnowledgeWindow::answerText() const {
    return toStoredLineBreaks(回答_->toPlainText());
}

void KnowledgeWindow::setBoxes(const std::optional<Entry>& entry) {
    質問_->setPlainText(entry ? toShownLineBreaks(entry->質問) : QString());
    回答_->setPlainText(entry ? toShownLineBreaks(entry->回答) : QString());
    if (entry)
        highlightMatches(*entry);
}

void KnowledgeWindow::highlightMatches(const Entry& entry) {
    if (!listedSearch_)
        return;
    const EntryHighlights found = keywordHighlights(*listedSearch_, entry, settings_.matching);
    auto runs = [](const std::vector<TextSpan>& spans) {
        std::vector<std::pair<qsizetype, qsizetype>> out;
        out.reserve(spans.size());
        for (const TextSpan& span : spans)
            out.emplace_back(span.start, span.length);
        return out;
    };
    platform::highlightRuns(*質問_, runs(found.質問));
    platform::highlightRuns(*回答_, runs(found.回答));
}

void KnowledgeWindow::search() {
    if (isBusy())
        return;
    SearchInput input;
    for (std::size_t i = 0; i < keyWord_.size(); ++i)
        input.keywords[i] = keyWord_[i]->text();
    for (std::size_t i = 0; i < and条件_.size(); ++i)
        input.andChosen[i] = and条件_[i]->isChecked();

    runOnStore([input](KnowledgeStore& store) { return store.search(input); },
               [this, input](platform::Result<SearchResult> found) {
                   if (found)
                       listedSearch_ = input;
                   listResult(std::move(found));
               });
}

void KnowledgeWindow::listResult(platform::Result<SearchResult> found) {
    if (!found) {
        if (!isInterrupted(found.error()))
            prompter_.inform(statementFailureMessage(text::SearchFailed, found.error()));
        return;
    }
    materials_->hide();
    const bool noHit = found.value().empty();
    // One reset of the list. The old rows may hold the last reference to an index snapshot
    // that a reload replaced: they are freed on the worker, which takes a moment for a large one.
    auto old =
        std::make_shared<ResultListModel::Rows>(results_->replaceAll(std::move(found).value()));
    storeThread_.start([old = std::move(old)]() mutable { old.reset(); });
    if (noHit) {
        setBoxes(std::nullopt);
        prompter_.inform(warning(text::NoHit));
        return;
    }
    results_->autoSizeColumns();
    results_->select(0);
    setBoxes(results_->selectedEntry());
    一覧_->setFocus();
}

void KnowledgeWindow::showChosenRow() {
    materials_->hide();
    const auto selected = results_->selectedRow();
    if (!selected) {
        stopAwaitingRow();
        return;
    }
    if (const auto entry = results_->row(*selected)) {
        stopAwaitingRow();
        setBoxes(entry);
        return;
    }
    // A server's hit not read yet: its entry is read before any other, and shown when it comes.
    awaitedKey_ = results_->key(*selected);
    setCursor(Qt::BusyCursor);
    results_->model().fetchFirst(*selected);
}

void KnowledgeWindow::stopAwaitingRow() {
    // The busy cursor shown while the row was awaited goes, unless a statement still runs.
    if (awaitedKey_) {
        awaitedKey_.reset();
        setBusy(busy_);
    }
}

void KnowledgeWindow::fetchEntries(std::uint64_t generation, std::size_t batch,
                                   std::vector<std::int64_t> keys) {
    // On the store's thread, after whatever runs there; the list does not wait for it.
    platform::runInBackground(
        storeThread_, this, [this, keys = std::move(keys)] { return store_.entriesByKey(keys); },
        [this, generation, batch](platform::Result<std::vector<Entry>> entries) {
            results_->model().takeFetched(generation, batch, std::move(entries));
        });
}

void KnowledgeWindow::showAwaitedRow(const std::optional<platform::Error>& failure) {
    if (!awaitedKey_)
        return;
    if (failure) {
        stopAwaitingRow();
        if (!isInterrupted(*failure))
            prompter_.inform(statementFailureMessage(text::SearchFailed, *failure));
        return;
    }
    const auto selected = results_->selectedRow();
    const auto entry = selected ? results_->row(*selected) : std::nullopt;
    if (!entry || entry->連番 != *awaitedKey_)
        return;
    stopAwaitingRow();
    setBoxes(entry);
}

void KnowledgeWindow::forgetGoneRows(const std::vector<std::int64_t>& keys) {
    if (!awaitedKey_ || std::find(keys.begin(), keys.end(), *awaitedKey_) == keys.end())
        return;
    // The row the user chose was deleted at another desk before its texts were read.
    stopAwaitingRow();
    setBoxes(std::nullopt);
    prompter_.inform(warning(text::EntryDeletedElsewhere));
}

void KnowledgeWindow::clearBoxes() {
    setBoxes(std::nullopt);
    materials_->hide();
}

void KnowledgeWindow::appendEntryRow(const Entry& entry) {
    results_->append(entry);
}

void KnowledgeWindow::appendStoredEntry(const Entry& entry) {
    appendEntryRow(entry);
    // On the store's thread, after whatever statement runs there now.
    storeThread_.start([this, entry] { store_.takeInEntry(entry); });
}

void KnowledgeWindow::addEntry() {
    if (isBusy())
        return;
    const QString question = questionText();
    if (isBlank(question)) {
        prompter_.inform(warning(text::BlankQuestion));
        return;
    }
    std::optional<QString> materials;
    if (const auto selected = results_->selectedEntry())
        materials = selected->資料;
    runOnStore(
        [question, answer = answerText(), materials](KnowledgeStore& store) {
            return store.addEntry(question, answer, materials);
        },
        [this](platform::Result<Entry> added) {
            if (!added) {
                if (!isInterrupted(added.error()))
                    prompter_.inform(statementFailureMessage(text::AddFailed, added.error()));
                return;
            }
            appendEntryRow(added.value());
        });
}

std::optional<int> KnowledgeWindow::rowToChange() {
    if (results_->rowCount() == 0) {
        prompter_.inform(warning(text::NoRows));
        return std::nullopt;
    }
    if (isBlank(questionText())) {
        prompter_.inform(warning(text::BlankQuestion));
        return std::nullopt;
    }
    const auto selected = results_->selectedRow();
    if (!selected)
        prompter_.inform(warning(text::NoRowSelected));
    return selected;
}

void KnowledgeWindow::rewriteEntry() {
    if (isBusy())
        return;
    const auto chosen = rowToChange();
    if (!chosen)
        return;
    const auto selected = results_->row(*chosen);
    if (!selected)
        return;
    runOnStore(
        [key = selected->連番, question = questionText(), answer = answerText(),
         materials = selected->資料](KnowledgeStore& store) {
            return store.rewriteEntry(key, question, answer, materials);
        },
        [this](platform::Result<int> changed) {
            if (!changed) {
                if (!isInterrupted(changed.error()))
                    prompter_.inform(statementFailureMessage(text::RewriteFailed, changed.error()));
                return;
            }
            // Another program deleted the entry: nothing was stored, and the boxes keep what
            // the user typed.
            if (changed.value() == 0)
                prompter_.inform(warning(text::EntryGone));
        });
}

void KnowledgeWindow::deleteEntry() {
    if (isBusy())
        return;
    const auto selected = rowToChange();
    if (!selected)
        return;
    const platform::Message confirm{text::ConfirmDelete, WindowCaption, MessageIcon::Question, {}};
    if (prompter_.ask(confirm, Answer::No) != Answer::Yes)
        return;
    const std::int64_t key = results_->key(*selected);
    runOnStore([key](KnowledgeStore& store) { return store.deleteEntry(key); },
               [this, key](platform::Result<int> deleted) {
                   if (!deleted) {
                       if (!isInterrupted(deleted.error()))
                           prompter_.inform(
                               statementFailureMessage(text::DeleteFailed, deleted.error()));
                       return;
                   }
                   // Find the row again by its key: the list may have changed meanwhile.
                   for (int row = 0; row < results_->rowCount(); ++row) {
                       if (results_->key(row) == key) {
                           results_->remove(row);
                           break;
                       }
                   }
                   setBoxes(results_->selectedEntry());
                   materials_->hide();
               });
}

} // namespace knowledge
