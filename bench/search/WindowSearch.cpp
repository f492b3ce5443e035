#include "WindowSearch.h"

#include "HeapUsage.h"
#include "knowledge/EntryText.h"
#include "knowledge/search/ResultListModel.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

using platform::Error;
using platform::Result;

namespace searchbench {

namespace {

// A keyword that no generated entry holds: searching it empties the list.
const QString NoHitKeyword = QStringLiteral("該当しない語句ZZZ");

template <typename W> W* control(QWidget* window, const QString& name) {
    return window->findChild<W*>(name);
}

} // namespace

Result<std::unique_ptr<WindowSearch>> WindowSearch::open(const knowledge::StoreSettings& settings) {
    auto store = knowledge::KnowledgeStore::open(settings);
    if (!store)
        return store.error();
    std::unique_ptr<WindowSearch> bench(new WindowSearch);
    bench->window_ = std::make_unique<knowledge::KnowledgeWindow>(
        std::move(store).value(), settings, bench->prompter_, bench->opener_);
    bench->window_->showCentred();
    if (!QTest::qWaitForWindowExposed(bench->window_.get()))
        return Error{1, QStringLiteral("the knowledge window was never shown")};
    return bench;
}

WindowSearch::~WindowSearch() {
    if (window_)
        window_->close();
}

void WindowSearch::enter(const knowledge::SearchInput& input) {
    QWidget* window = window_.get();
    for (int i = 0; i < 3; ++i)
        control<QLineEdit>(window, QStringLiteral("KeyWord(%1)").arg(i))
            ->setText(input.keywords[static_cast<std::size_t>(i)]);
    for (int i = 0; i < 2; ++i) {
        const bool andChosen = input.andChosen[static_cast<std::size_t>(i)];
        control<QRadioButton>(window,
                              QString::fromUtf8(andChosen ? "AND条件(%1)" : "OR条件(%1)").arg(i))
            ->setChecked(true);
    }
}

void WindowSearch::clickSearchAndWait(const std::function<void()>& whileWaiting,
                                      bench::Elapsed* filled, bench::Elapsed* shown) {
    QWidget* window = window_.get();
    // Wakes the event loop now and then, so a search that never ends shows as a hang with
    // whileWaiting still called, not as a loop blocked forever on no event.
    QTimer wake;
    wake.start(whileWaiting ? 2 : 1000);
    if (whileWaiting)
        QObject::connect(&wake, &QTimer::timeout, whileWaiting);

    // A click ends with the button's release, when the search starts. What the press itself
    // causes (the button drawn down, the list repainted as it loses the focus) is done while a
    // person's finger is still on the button, so it is handled before the clock starts.
    QPushButton* button = control<QPushButton>(window, QStringLiteral("検索"));
    QTest::mousePress(button, Qt::LeftButton);
    drainEvents();
    const bench::Stopwatch clock;
    QTest::mouseRelease(button, Qt::LeftButton);
    while (window_->isBusy())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (filled)
        *filled = clock.elapsed();
    // The user sees the result once the window has handled what the search left for it: the
    // delayed layout of the list and the paint of the list and the boxes.
    drainEvents();
    if (shown)
        *shown = clock.elapsed();
}

void WindowSearch::drainEvents() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    while (dispatcher->processEvents(QEventLoop::AllEvents)) {
    }
}

platform::Status WindowSearch::checkFirstRowShown() const {
    QWidget* window = window_.get();
    if (!prompter_.messages.empty())
        return Error{1, QStringLiteral("the window showed a message: ") +
                            prompter_.messages.back().text};
    const QTreeView* list = control<QTreeView>(window, QStringLiteral("一覧"));
    const QModelIndexList selected = list->selectionModel()->selectedRows();
    if (selected.size() != 1 || selected.first().row() != 0)
        return Error{1, QStringLiteral("the first row is not the selected one")};
    const QAbstractItemModel* model = list->model();
    auto shown = [&](const char* box, int column) {
        return control<QTextEdit>(window, QString::fromUtf8(box))->toPlainText() ==
               knowledge::toShownLineBreaks(model->index(0, column).data(Qt::EditRole).toString());
    };
    if (!shown("質問", knowledge::ResultListModel::QuestionColumn) ||
        !shown("回答", knowledge::ResultListModel::AnswerColumn))
        return Error{1, QStringLiteral("質問 or 回答 does not hold the first row's text")};
    return platform::success();
}

Result<WindowRun> WindowSearch::run(const knowledge::SearchInput& input) {
    enter(input);
    drainEvents();
    WindowRun result;
    clickSearchAndWait({}, &result.filled, &result.time);
    if (auto checked = checkFirstRowShown(); !checked)
        return checked.error();
    result.rows = control<QTreeView>(window_.get(), QStringLiteral("一覧"))->model()->rowCount();
    return result;
}

std::pair<std::vector<std::int64_t>, std::vector<knowledge::Entry>> WindowSearch::listed() const {
    const auto* model = qobject_cast<const knowledge::ResultListModel*>(
        control<QTreeView>(window_.get(), QStringLiteral("一覧"))->model());
    std::pair<std::vector<std::int64_t>, std::vector<knowledge::Entry>> rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        rows.first.push_back(model->key(row));
        if (row < 20)
            rows.second.push_back(model->entry(row).value_or(knowledge::Entry{}));
    }
    return rows;
}

Result<HeapRun> WindowSearch::measureHeap(const knowledge::SearchInput& input) {
    knowledge::SearchInput none;
    none.keywords[0] = NoHitKeyword;
    enter(none);
    clickSearchAndWait();
    prompter_.messages.clear();
    enter(input);

    HeapRun result;
    const std::int64_t before = heapInUse();
    std::int64_t peak = before;
    clickSearchAndWait([&] { peak = std::max(peak, heapInUse()); });
    const std::int64_t after = heapInUse();
    peak = std::max(peak, after);
    if (auto checked = checkFirstRowShown(); !checked)
        return checked.error();

    const auto* model = qobject_cast<const knowledge::ResultListModel*>(
        control<QTreeView>(window_.get(), QStringLiteral("一覧"))->model());
    if (!model)
        return Error{1, QStringLiteral("一覧 has no result model")};
    result.rows = model->rowCount();
    for (int row = 0; row < model->rowCount(); ++row) {
        const knowledge::Entry entry = model->entry(row).value_or(knowledge::Entry{});
        result.listedTextBytes +=
            2 *
            static_cast<std::int64_t>(entry.質問.size() + entry.回答.size() + entry.資料.size());
    }
    result.heapGrowth = after - before;
    result.heapPeakGrowth = peak - before;
    return result;
}

} // namespace searchbench
