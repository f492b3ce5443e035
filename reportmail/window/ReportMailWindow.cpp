/*
 * Drives the window in which a trouble report is written, given attachments and sent. A click on a
 * category box leads to a pack, a file dialog or a screen copy, and what comes of it goes into
 * attachments_, from which the attachment list, the count and the ticks are rebuilt. Packing and
 * storing entries run on worker threads whose results come back to the window's thread, where the
 * widgets are touched. collecting_, packing_ and the sender's own state decide together what
 * showProgress displays, so they are changed before it is called.
 */
#include "reportmail/window/ReportMailWindow.h"

#include "knowledge/EntryText.h"
#include "knowledge/store/KnowledgeStore.h"
#include "platform/archive/LzhArchiver.h"
#include "platform/desktop/JpegWriter.h"
#include "platform/desktop/WindowLayout.h"
#include "platform/system/BackgroundTask.h"
#include "platform/system/ProgramTitle.h"
#include "reportmail/MailWindowTexts.h"
#include "reportmail/send/ReportToSend.h"
#include "reportmail/send/SendDispatch.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <memory>

using platform::MessageIcon;

namespace reportmail {

namespace {

platform::Message warningBox(const QString& text, const QString& detail = {}) {
    return {text, platform::programTitle(), MessageIcon::Exclamation, detail};
}

// The body's selection as plain text with CR LF line breaks, the form stored entries hold.
QString selectedBodyText(const QPlainTextEdit* body) {
    // Qt returns a selection with U+2029 between paragraphs and U+2028 for line breaks inside one,
    // not with newlines. Both become "\n" first, so that toStoredLineBreaks has ordinary line
    // breaks to convert.
    QString text = body->textCursor().selectedText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return knowledge::toStoredLineBreaks(text);
}

} // namespace

ReportMailWindow::ReportMailWindow(ReportWindowServices services, QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services)) {
    // One thread each: packs cannot overlap, entries are stored in the order of the clicks, and
    // neither kind of work waits for the other.
    packThread_.setMaxThreadCount(1);
    entryThread_.setMaxThreadCount(1);
    sender_ = new ReportSender(services_.prompter, services_.send, services_.browser,
                               services_.signIns, this);
    connect(sender_, &ReportSender::finished, this, &ReportMailWindow::finishSend);
    // Creates the widgets that the connections below and load() use; until then their pointers are
    // null.
    buildControls();
    // clicked, not toggled: setChecked from code does not emit it, so correcting a tick does not
    // start a collection.
    for (const Category category : AllCategories)
        connect(box(category), &QCheckBox::clicked, this,
                [this, category](bool checked) { categoryClicked(category, checked); });
    connect(削除_, &QPushButton::clicked, this, &ReportMailWindow::removeSelectedAttachment);
    // activated comes from the user's choice only, so refilling the list in showAttachments does
    // not write back into attachments_.
    connect(添付_, &QComboBox::activated, this, [this](int index) { attachments_.select(index); });
    connect(Kwib追加_, &QPushButton::clicked, this, &ReportMailWindow::addEntryFromBody);
    connect(送信_, &QPushButton::clicked, this, &ReportMailWindow::send);
    connect(送信中止_, &QPushButton::clicked, this, [this] {
        送信中止_->setEnabled(false); // one cancel is enough; the send ends within a second
        sender_->cancel();
    });
    load();
    buildSuggestionBand();
}

// Covers a window destroyed without having been closed. After a close this runs a second time and
// finds the workers idle.
ReportMailWindow::~ReportMailWindow() {
    stopBackgroundWork();
}

void ReportMailWindow::closeEvent(QCloseEvent* event) {
    stopBackgroundWork();
    event->accept();
}

// Closing discards the window and everything it holds: a send is cancelled, a pack still
// running is stopped, an entry being stored is finished.
void ReportMailWindow::stopBackgroundWork() {
    sender_->stop();
    // Set before the wait below. The running pack holds a pointer to this flag; without it,
    // closing would block until the whole archive was written.
    cancelPack_ = true;
    packThread_.waitForDone();
    entryThread_.waitForDone();
}

void ReportMailWindow::load() {
    facts_ = captureStartFacts(services_.hostName);
    platform::centreOnScreen(this);

    LoadedSettings loaded;
    // If the file cannot be read, `loaded` keeps its default values and the window opens with
    // those after the message.
    auto read = readSettingsFile(settingsFilePath(facts_.StartDirectory));
    if (read)
        loaded = std::move(read).value();
    else
        services_.prompter.inform(
            warningBox(read.error().message, QStringLiteral("既定の設定で開きます。")));
    settings_ = loaded.settings;

    const CaptionAndOptions caption = captionAndOptions(settings_.MailSoft);
    setWindowTitle(caption.caption);
    重要_->setEnabled(caption.重要Enabled);
    開封_->setEnabled(caption.開封Enabled);
    送信前確認_->setEnabled(caption.送信前確認Enabled);

    宛先_->addItems(loaded.宛先Items);
    CC_->addItems(loaded.CCItems);
    BCC_->addItems(loaded.BCCItems);
    const InitialTexts texts = initialTexts(settings_);
    // The edit texts are set after the items because adding items to an empty combo box selects
    // the first one. Without this, CC and BCC would open with the first address of their lists
    // filled in.
    宛先_->setEditText(texts.宛先);
    CC_->setEditText(QString());
    BCC_->setEditText(QString());
    件名_->setText(texts.件名);
    本文_->setPlainText(texts.本文);
    TEL_->setText(texts.TEL);
    添付数_->clear();
}

void ReportMailWindow::setCollecting(bool collecting) {
    collecting_ = collecting;
    showProgress();
}

// The cursor shows that something runs; the bar shows a pack's progress, or that a send is
// under way (how far a server has got cannot be told, so the bar only moves).
void ReportMailWindow::showProgress() {
    // Everything shown is worked out afresh from the current state, so this can be called after
    // any change, also when a send and a pack overlap. The send then takes precedence in the text
    // and the bar.
    const bool sending = sender_->isSending();
    if (collecting_ || sending)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
    // A screen copy also sets collecting_ but not packing_: it gets the busy cursor without the
    // bar.
    const bool packing = collecting_ && packing_;
    progress_->setVisible(sending || packing);
    const QString what = sending || packing ? busyText(sending) : QString();
    progress_->setToolTip(what);
    progress_->setAccessibleName(what);
    送信状況_->setText(what.isEmpty() ? QString() : what + QStringLiteral("…"));
    送信状況_->setVisible(sending || packing);
    TEL_->setVisible(!(sending || packing)); // the row takes the contact line's place
    // Enabled only when the button is about to appear. A later call during the same send, such as
    // when a pack ends, must not revive a button already clicked. The test therefore has to stand
    // before setVisible below.
    if (sending && !送信中止_->isVisible())
        送信中止_->setEnabled(true);
    送信中止_->setVisible(sending);
    // A range of 0 to 0 makes QProgressBar show movement without a percentage.
    if (sending)
        progress_->setRange(0, 0);
}

QString ReportMailWindow::busyText(bool sending) {
    return sending ? QStringLiteral("送信中") : QStringLiteral("アーカイブ作成中");
}

void ReportMailWindow::categoryClicked(Category category, bool checked) {
    if (collecting_) {
        // One collection at a time: a click meanwhile is undone and ignored.
        const CategorySync::Hold hold(categorySync_);
        // The box has already flipped by the time clicked arrives, so the opposite of `checked` is
        // its state before the click.
        box(category)->setChecked(!checked);
        return;
    }
    const CategoryClick click = categoryClick(categorySync_, checked);
    if (!click.perform)
        return;
    // The tick is put back before the category runs, so the box stays ticked while its files are
    // collected.
    if (click.retick) {
        const CategorySync::Hold hold(categorySync_);
        box(category)->setChecked(true);
    }
    if (category != Category::画面)
        QDir::setCurrent(facts_.StartDirectory);
    runCategory(category);
}

void ReportMailWindow::runCategory(Category category) {
    // Nothing was collected, so the ticks are recomputed from the attachments instead of keeping
    // the one this click set.
    if (const auto missing = missingSourceFolder(category, facts_.StartDirectory)) {
        services_.prompter.inform(warningBox(missing->text, missing->informativeText));
        RefreshCategoryTicks();
        return;
    }
    switch (category) {
    case Category::画面:
        copyScreen();
        break;
    case Category::マスタデータ:
        pack(masterDataPack(facts_.StartDirectory), false);
        break;
    case Category::保存:
        pack(savePack(facts_.StartDirectory), false);
        break;
    case Category::履歴:
    case Category::帳票:
    case Category::一時:
    case Category::その他:
        chooseFile(category);
        break;
    }
}

void ReportMailWindow::chooseFile(Category category) {
    // The dialog of 一時 opens in TMP; where it cannot be made, the dialog starts elsewhere.
    if (category == Category::一時)
        (void)madeTmpFolder(facts_.StartDirectory);
    const auto request = openFileRequest(category, facts_.StartDirectory);
    const auto chosen = services_.prompter.chooseOpenFile(*request);
    // A file dialog can change the process's current directory. It is set back before the result
    // is looked at, so a cancelled dialog is covered too.
    QDir::setCurrent(facts_.StartDirectory);
    const bool picked = chosen && !chosen->isEmpty();
    // What was chosen here is packed, not attached itself. pack() refreshes the ticks in each of
    // its outcomes, given `true`, hence the early return.
    if (category == Category::履歴 && picked) {
        pack(historyPack(facts_.StartDirectory, *chosen), true);
        return;
    }
    if (picked) {
        attachments_.add(absolutePathName(facts_.StartDirectory, *chosen));
        showAttachments();
    }
    RefreshCategoryTicks();
}

// `refreshAfter` matters only after success; each failure refreshes the ticks regardless. With
// `false`, a successful pack leaves the ticks as the click set them.
void ReportMailWindow::pack(const platform::Result<PackJob>& job, bool refreshAfter) {
    // The folder is made only for a valid job. A faulty job and a folder that cannot be made end
    // in the same message, before any state has changed.
    const auto tmp = job ? madeTmpFolder(facts_.StartDirectory) : job.error();
    if (!tmp) {
        services_.prompter.inform(
            warningBox(QStringLiteral("アーカイブを作成できませんでした。"), tmp.error().message));
        RefreshCategoryTicks();
        return;
    }
    // stopBackgroundWork leaves the flag set, so a new pack has to clear it or it would be
    // cancelled from the start.
    cancelPack_ = false;
    // Must precede setCollecting, which calls showProgress at once; with packing_ still false the
    // bar would stay hidden.
    packing_ = true;
    progress_->setRange(0, 0);
    progress_->setValue(0);
    setCollecting(true);

    platform::LzhPackOptions options;
    options.cancel = &cancelPack_;
    options.progress = [this](const platform::LzhPackProgress& done) {
        // Counted in KiB because QProgressBar takes int: 5 GiB is 5368709120 bytes, too many for
        // an int, but 5242880 KiB fits. Still larger values are capped at INT_MAX.
        const int total = static_cast<int>(std::min<qint64>(done.bytesTotal / 1024, INT_MAX));
        const int value = static_cast<int>(std::min<qint64>(done.bytesDone / 1024, INT_MAX));
        // Queued to the window's thread, since widgets may not be touched from the worker.
        QMetaObject::invokeMethod(
            this,
            [this, total, value] {
                // During a send the bar belongs to the send and keeps its moving form.
                if (sender_->isSending())
                    return;
                // At least 1: a source of 900 bytes gives a total of 0, and a range of 0 to 0
                // would turn the bar back into the moving form.
                progress_->setRange(0, std::max(total, 1));
                progress_->setValue(value);
            },
            Qt::QueuedConnection);
    };
    // Reached only with a valid job, as a faulty one has returned above. The lambdas below copy it
    // because `job` need not outlive this call.
    const PackJob& packJob = job.value();
    platform::runInBackground(
        packThread_, this,
        [packJob, options] {
            return platform::packFolderIntoLzh(packJob.archivePath, packJob.sourceFolder, options);
        },
        [this, packJob, refreshAfter](platform::Status packed) {
            // Cleared before any message is shown, so that the cursor and bar do not claim a pack
            // that has ended.
            packing_ = false;
            setCollecting(false);
            if (!packed) {
                // Nothing is listed for an archive that was not made.
                services_.prompter.inform(
                    warningBox(QStringLiteral("アーカイブ %1 を作成できませんでした。")
                                   .arg(QDir::toNativeSeparators(packJob.archivePath)),
                               packed.error().message));
                RefreshCategoryTicks();
                return;
            }
            attachments_.add(packJob.archivePath);
            showAttachments();
            if (refreshAfter)
                RefreshCategoryTicks();
        });
}

void ReportMailWindow::copyScreen() {
    setCollecting(true);
    // Hidden rather than minimised: without a window manager a minimised window stays on the
    // screen and would be in the picture. A short pause lets the windows below repaint.
    hide();
    // With the window as context, the call is dropped if the window is destroyed during the pause.
    QTimer::singleShot(500, this, &ReportMailWindow::finishScreenCopy);
}

void ReportMailWindow::finishScreenCopy() {
    const QString file = screenCopyFile(facts_.StartDirectory, facts_.ComputerName);
    // Failures are carried along and reported at the end: the window is still hidden here, and
    // each path has to reach show() below.
    platform::Status done = platform::success();
    QString failure;
    auto picture = services_.screen.captureWholeScreen();
    if (!picture) {
        done = picture.error();
        failure = QStringLiteral("画面をコピーできませんでした。");
    } else {
        // The picture replaces whatever the clipboard held, as the Print Screen key does.
        (void)services_.clipboard.replaceWithImage(picture.value());
        const auto tmp = madeTmpFolder(facts_.StartDirectory);
        done = tmp ? platform::writeJpegFile(file, picture.value()) : platform::Status(tmp.error());
        if (!done)
            failure = QStringLiteral("画面コピーを保存できませんでした。");
    }
    if (done) {
        attachments_.add(file);
        showAttachments();
    }

    // Back in front of the other windows, without staying on top of them.
    show();
    raise();
    activateWindow();
    // Comes after show(): in a hidden window the cancel button counts as not visible, and
    // showProgress would enable it again during a send already being cancelled.
    setCollecting(false);
    if (!done) {
        services_.prompter.inform(warningBox(failure, done.error().message));
        RefreshCategoryTicks();
    }
}

void ReportMailWindow::removeSelectedAttachment() {
    attachments_.remove(添付_->currentText());
    showAttachments();
    RefreshCategoryTicks();
}

// Rebuilds the combo box from attachments_, which alone holds the list and the selection; call it
// after each change to them.
void ReportMailWindow::showAttachments() {
    添付_->clear();
    添付_->addItems(attachments_.displayTexts());
    添付_->setCurrentIndex(attachments_.selectedIndex());
    添付数_->setText(attachmentCountText(attachments_.size()));
}

void ReportMailWindow::RefreshCategoryTicks() {
    const CategorySync::Hold hold(categorySync_);
    // The qualification is needed: inside this method the plain name finds the member itself, not
    // the free function that computes the ticks.
    const CategoryRefresh refresh = reportmail::RefreshCategoryTicks(attachments_);
    for (const Category category : AllCategories)
        box(category)->setChecked(refresh.ticks[category]);
    添付数_->setText(refresh.countText);
}

void ReportMailWindow::addEntryFromBody() {
    if (!本文_->textCursor().hasSelection()) {
        services_.prompter.inform({QStringLiteral("質問内容が本文中で選択されていません。"),
                                   windowTitle(),
                                   MessageIcon::Exclamation,
                                   {}});
        return;
    }
    // Read here on the window's thread; the worker gets a copy and later edits of the body do not
    // affect it.
    const QString question = selectedBodyText(本文_);
    // A count, not a flag, since several entries can be queued at once. It is changed on the
    // window's thread only, so it needs no lock.
    ++pendingEntries_;
    // Clicks are queued on one worker, so two quick clicks store two entries in order.
    platform::runInBackground(
        entryThread_, this,
        [settings = services_.storeSettings, question]() -> platform::Result<knowledge::Entry> {
            // A connection of its own, closed again whatever happens.
            auto store = knowledge::KnowledgeStore::connect(settings);
            if (!store)
                return store.error();
            return store->addEntry(question, QString(), QString());
        },
        [this](platform::Result<knowledge::Entry> added) {
            --pendingEntries_;
            if (!added) {
                services_.prompter.inform({QStringLiteral("Ｑ＆Ａを追加できませんでした。"),
                                           windowTitle(), MessageIcon::Stop,
                                           added.error().message});
                return;
            }
            if (services_.appendEntryRow)
                services_.appendEntryRow(added.value());
        });
}

// Copies the fields as they stand at the call, so typing during the send does not change the
// report under way.
ReportToSend ReportMailWindow::reportToSend() const {
    ReportToSend report;
    report.MailSoft = settings_.MailSoft;
    report.RecipDisplayName = settings_.RecipDisplayName;
    report.宛先 = 宛先_->currentText();
    report.CC = CC_->currentText();
    report.BCC = BCC_->currentText();
    report.件名 = 件名_->text();
    report.本文 = knowledge::toStoredLineBreaks(本文_->toPlainText());
    report.attachments = attachments_.items();
    report.重要 = 重要_->isChecked();
    report.開封 = 開封_->isChecked();
    report.送信前確認 = 送信前確認_->isChecked();
    report.caption = windowTitle();
    report.StartDirectory = facts_.StartDirectory;
    return report;
}

void ReportMailWindow::send() {
    // Disabled first, so a second click cannot start another send; finishSend enables it on both
    // ways out of here.
    送信_->setEnabled(false);
    const ReportToSend report = reportToSend();
    if (transportFor(report.MailSoft) == Transport::None) {
        finishSend();
        return;
    }
    logSendAfterSuggestions();
    sender_->start(report);
    // Called after start, because it asks the sender whether a send is running.
    showProgress();
}

// Runs whenever the sender reports its end, without being told the outcome, and also when there is
// no transport. The attachments are emptied each time, while recipients, subject and body stay as
// typed.
void ReportMailWindow::finishSend() {
    showProgress();
    送信_->setEnabled(true);
    attachments_.clear();
    showAttachments();
    RefreshCategoryTicks();
}

} // namespace reportmail
