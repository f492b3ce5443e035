/*
 * Shows the entries that may answer the report being typed, and lets the user read one in place of
 * the list. A change of the report goes to the feed, whose result comes back to list(); activating
 * a row leads through readChosen() to showAnswer(), and showList() leads back. shown_ tells which
 * of the two views is on: while it holds an entry, list() refills the list without bringing it up.
 * report_ keeps the text the present list was found for, and the words marked in an answer are
 * looked up against it.
 */
#include "reportmail/window/SuggestionBand.h"

#include "knowledge/EntryText.h"
#include "platform/desktop/TextHighlight.h"
#include "platform/desktop/Twips.h"
#include "platform/desktop/WindowLayout.h"
#include "reportmail/suggest/SharedWords.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>

using platform::place;
using platform::twipsRect;

namespace reportmail {

namespace {

const QString Idle = QStringLiteral("件名と本文から、答えになりそうなＱ＆Ａをここに挙げます。");
const QString Listed = QStringLiteral("答えになりそうなＱ＆Ａ（ダブルクリックで表示）");
const QString NoneFound = QStringLiteral("答えになりそうなＱ＆Ａは見つかりません。");
const QString Failed = QStringLiteral("Ｑ＆Ａを調べられませんでした。");
const QString Unreadable =
    QStringLiteral("このＱ＆Ａを読めませんでした。削除された可能性があります。");
const QString QuestionHeading = QStringLiteral("【質問】\n");
const QString AnswerHeading = QStringLiteral("\n\n【回答】\n");

// The entry's key travels in the item's data, so readChosen() need not take it out of the visible
// text.
const int KeyRole = Qt::UserRole;

} // namespace

SuggestionBand::SuggestionBand(SuggestionServices services, std::function<QString()> currentReport,
                               QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services)) {
    // Built from services_, since the parameter has been moved from by now.
    feed_ = new SuggestionFeed(
        services_.answers, services_.pause, std::move(currentReport),
        [this](const QString& report, const SuggestionFeed::Found& found) { list(report, found); },
        this);
    // Has to come before the connections and the event filter, which need the controls to exist.
    buildControls();
    connect(回答候補_, &QListWidget::activated, this, &SuggestionBand::readChosen);
    connect(一覧に戻る_, &QPushButton::clicked, this, &SuggestionBand::showList);
    connect(添付資料_, &QPushButton::clicked, this, &SuggestionBand::toggleMaterials);
    connect(回答資料_, &QListWidget::activated, this, &SuggestionBand::openMaterial);
    connect(解決_, &QPushButton::clicked, this, [this] {
        if (shown_)
            Q_EMIT solved(shown_->連番);
    });
    回答表示_->installEventFilter(this);
    listNote_ = Idle;
    showListState();
}

// Positions are in twips and must fit into HeightTwips: the buttons end at 2295 + 330 = 2625 of
// 2700. The list, the answer and the rightmost button share the right edge 8055 (600 + 7455, 5595
// + 2460). Everything that belongs to an answer starts hidden, and so does the list, which shows
// only once it has rows.
void SuggestionBand::buildControls() {
    setObjectName(QStringLiteral("回答候補欄"));
    見出し_ = place(new QLabel(QStringLiteral("回答候補"), this), QStringLiteral("回答候補見出し"),
                    twipsRect(600, 60, 1095, 255));
    説明_ = place(new QLabel(this), QStringLiteral("回答候補説明"), twipsRect(1755, 60, 6300, 255));
    // Quiet: the band helps, it never calls for attention.
    説明_->setStyleSheet(QStringLiteral("color: #555555"));

    回答候補_ =
        place(new QListWidget(this), QStringLiteral("回答候補"), twipsRect(600, 345, 7455, 1875));
    回答候補_->setAccessibleName(QStringLiteral("回答候補"));
    回答候補_->setUniformItemSizes(true);
    見出し_->setBuddy(回答候補_);

    // Same rectangle as the list, so only one of the two may be visible at a time; showAnswer()
    // and showList() see to that.
    回答表示_ =
        place(new QTextEdit(this), QStringLiteral("回答表示"), twipsRect(600, 345, 7455, 1875));
    回答表示_->setReadOnly(true);
    回答表示_->setAccessibleName(QStringLiteral("回答候補の質問と回答"));
    // Over the lower part of the answer, as the knowledge window's list lies over its boxes.
    回答資料_ =
        place(new QListWidget(this), QStringLiteral("回答資料"), twipsRect(600, 1395, 7455, 825));
    回答資料_->setAccessibleName(QStringLiteral("添付資料"));

    一覧に戻る_ = place(new QPushButton(QStringLiteral("一覧に戻る"), this),
                        QStringLiteral("一覧に戻る"), twipsRect(600, 2295, 1335, 330));
    添付資料_ = place(new QPushButton(QStringLiteral("添付資料"), this), QStringLiteral("添付資料"),
                      twipsRect(2040, 2295, 1095, 330));
    解決_ = place(new QPushButton(QStringLiteral("これで解決しました"), this),
                  QStringLiteral("これで解決しました"), twipsRect(5595, 2295, 2460, 330));
    for (QWidget* answerPart : {static_cast<QWidget*>(回答表示_), static_cast<QWidget*>(回答資料_),
                                static_cast<QWidget*>(一覧に戻る_),
                                static_cast<QWidget*>(添付資料_), static_cast<QWidget*>(解決_)})
        answerPart->hide();
    回答候補_->hide();
}

// The detail, such as an error's message, goes to the tooltip and the accessible description.
// Calling without one empties both, so an old failure does not cling to a new text.
void SuggestionBand::note(const QString& text, const QString& detail) {
    説明_->setText(text);
    説明_->setToolTip(detail);
    説明_->setAccessibleDescription(detail);
}

void SuggestionBand::reportChanged() {
    feed_->reportChanged();
}

// Takes one result of the feed, good or bad. The report text and the rows are replaced together,
// so that the marks in an answer fit the list it was chosen from.
void SuggestionBand::list(const QString& report, const SuggestionFeed::Found& found) {
    report_ = report;
    回答候補_->clear();
    listDetail_.clear();
    if (!found) {
        // A busy or failed knowledge base: the list goes rather than showing what may be stale.
        listNote_ = Failed;
        listDetail_ = found.error().message;
    } else {
        // Rows keep the order of the result. The entry's own text is filled in last, so a "%1"
        // inside it is not taken for a placeholder.
        for (const knowledge::Suggestion& suggestion : found.value()) {
            auto* item = new QListWidgetItem(
                QStringLiteral("№%1  %2").arg(suggestion.key).arg(suggestion.firstLine), 回答候補_);
            item->setData(KeyRole, QVariant::fromValue<qint64>(suggestion.key));
        }
        // With a current row, readChosen() has an item to work on from the start.
        if (回答候補_->count() > 0)
            回答候補_->setCurrentRow(0);
        // Three cases: rows were found, the report is blank and there was nothing to look for, or
        // there was text but no entry matched.
        listNote_ = 回答候補_->count() > 0 ? Listed : report.trimmed().isEmpty() ? Idle : NoneFound;
    }
    // An answer being read stays; the list behind it is the new one.
    if (!shown_)
        showListState();
}

// An empty list is hidden altogether and the note stands alone. The note comes from the stored
// texts, so it also replaces the number or read error shown in between.
void SuggestionBand::showListState() {
    回答候補_->setVisible(回答候補_->count() > 0);
    note(listNote_, listDetail_);
}

// One read at a time: while reading_ is set, a further activation is dropped, not queued.
void SuggestionBand::readChosen() {
    const QListWidgetItem* item = 回答候補_->currentItem();
    if (item == nullptr || reading_)
        return;
    const qint64 key = item->data(KeyRole).value<qint64>();
    reading_ = true;
    feed_->readEntry(key, [this](platform::Result<knowledge::Entry> read) {
        // Cleared before the result is looked at, so that after a failed read the user can choose
        // again.
        reading_ = false;
        if (!read) {
            // shown_ is left as it was and the list stays up; only the note changes.
            note(Unreadable, read.error().message);
            return;
        }
        showAnswer(read.value());
    });
}

// Switches the band from the list to one entry. shown_ is set first, as it holds back list() and
// gives the solved button its key.
void SuggestionBand::showAnswer(const knowledge::Entry& entry) {
    shown_ = entry;
    // Reading the same entry again adds nothing, so the keys keep the order of first reading.
    if (std::find(opened_.begin(), opened_.end(), entry.連番) == opened_.end())
        opened_.push_back(entry.連番);
    const QString question = knowledge::toShownLineBreaks(entry.質問);
    回答表示_->setPlainText(QuestionHeading + question + AnswerHeading +
                            knowledge::toShownLineBreaks(entry.回答));
    // Marks are positions in the whole text of the box, so each part adds what stands before it.
    // The headings are 5 and 7 characters long: with a shown question of 10 characters, the
    // question begins at 5 and the answer at 5 + 10 + 7 = 22.
    std::vector<std::pair<qsizetype, qsizetype>> runs;
    auto mark = [&](const QString& stored, qsizetype offset) {
        for (const knowledge::TextSpan& span : sharedWords(report_, stored, services_.matching))
            runs.emplace_back(offset + span.start, span.length);
    };
    mark(entry.質問, QuestionHeading.size());
    mark(entry.回答, QuestionHeading.size() + question.size() + AnswerHeading.size());
    platform::highlightRuns(*回答表示_, runs);

    // The button needs both an entry with materials and something to open them with; otherwise it
    // is shown but disabled.
    const bool hasMaterials = !entry.資料.isEmpty() && services_.materials;
    添付資料_->setEnabled(hasMaterials);
    回答資料_->clear();
    if (hasMaterials)
        回答資料_->addItems(knowledge::MaterialsOpener::listed(entry));
    // Closed for each new answer, even if the user had the materials open for the last one.
    回答資料_->hide();
    回答候補_->hide();
    note(QStringLiteral("№%1").arg(entry.連番));
    for (QWidget* part : {static_cast<QWidget*>(回答表示_), static_cast<QWidget*>(一覧に戻る_),
                          static_cast<QWidget*>(添付資料_), static_cast<QWidget*>(解決_)})
        part->show();
    // The Escape filter sits on this box, so it needs the focus for the key to work at once.
    回答表示_->setFocus();
}

void SuggestionBand::showList() {
    // Reset first, so that results from the feed reach the screen again. The list may have been
    // refilled while the answer was read.
    shown_.reset();
    for (QWidget* part : {static_cast<QWidget*>(回答表示_), static_cast<QWidget*>(回答資料_),
                          static_cast<QWidget*>(一覧に戻る_), static_cast<QWidget*>(添付資料_),
                          static_cast<QWidget*>(解決_)})
        part->hide();
    showListState();
    // Asks about the list within the band only, so the answer does not depend on the window being
    // on screen. With no rows the list is hidden and takes no focus.
    if (回答候補_->isVisibleTo(this))
        回答候補_->setFocus();
}

void SuggestionBand::toggleMaterials() {
    回答資料_->setVisible(!回答資料_->isVisible());
    if (回答資料_->isVisible()) {
        // Selecting a row first lets the keyboard open a material straight away.
        回答資料_->setCurrentRow(0);
        回答資料_->setFocus();
    }
}

void SuggestionBand::openMaterial() {
    const QListWidgetItem* item = 回答資料_->currentItem();
    // The row's text itself is passed to the opener, so rows must stay as
    // MaterialsOpener::listed() gave them.
    if (item != nullptr && services_.materials)
        services_.materials->open(item->text());
}

bool SuggestionBand::eventFilter(QObject* watched, QEvent* event) {
    // Escape in the answer goes back to the list, as 一覧に戻る does.
    if (watched == 回答表示_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        showList();
        // The key press ends here; neither the text box nor the window around the band gets it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace reportmail
