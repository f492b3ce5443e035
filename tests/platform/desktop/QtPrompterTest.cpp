#include "platform/desktop/QtPrompter.h"

#include "platform/desktop/QtTranslation.h"
#include "support/FileBytes.h"
#include "support/TestFolder.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QTranslator>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using platform::nameFilterFor;

TEST(QtPrompter, APathInABoxStandsWholeOnALineOfItsOwn) {
    platform::Message message;
    message.text = QStringLiteral("送信を中止しました。");
    message.title = QStringLiteral("Kwib");
    message.informativeText = QStringLiteral("未送信のメールを次のファイルに保存しました。");
    message.path =
        QStringLiteral("/home/desk/.local/share/kwib/TMP/未送信メール_20270104_054827_155.eml");
    QTextDocument document;
    document.setHtml(platform::informativeRichText(message));
    EXPECT_EQ(document.toPlainText(), message.informativeText + QLatin1Char('\n') + message.path);
    // However narrow the room, the path is never broken: Japanese text may otherwise break
    // between any two characters, inside a name too.
    const QString text = document.firstBlock().text();
    const qsizetype pathStart = text.indexOf(message.path);
    ASSERT_GT(pathStart, 0);
    for (const int width : {60, 200, 400}) {
        SCOPED_TRACE(width);
        document.setTextWidth(width);
        const QTextLayout* layout = document.firstBlock().layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const int end = line.textStart() + line.textLength();
            EXPECT_FALSE(end > pathStart && end < text.size())
                << "broken at " << end - pathStart << " of the path";
        }
    }

    // The box shows the path whole.
    platform::QtPrompter prompter;
    auto shown = prompter.showCancellable(message, {});
    QMessageBox* box = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        box = box ? box : qobject_cast<QMessageBox*>(widget);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    const QLabel* informative = nullptr;
    for (const QLabel* label : box->findChildren<QLabel*>()) {
        if (label->text().contains(QStringLiteral("<nobr>")))
            informative = label;
    }
    ASSERT_NE(informative, nullptr);
    EXPECT_GE(informative->width(), informative->fontMetrics().horizontalAdvance(message.path));
    shown.reset();
}

TEST(QtPrompter, FiltersMatchEveryFileAndIgnoreLetterCase) {
    // "*.*" means every file, also one without a dot; letters match either case, as on the
    // platform the filters were written for.
    EXPECT_EQ(nameFilterFor({QStringLiteral("*.*"), {QStringLiteral("*.*")}}),
              QStringLiteral("*.* (*)"));
    // Each letter becomes a class of its two cases, so r turns into [rR], while the star and the
    // dot stay as they are. The name keeps its own parentheses and the patterns follow in a second
    // pair.
    EXPECT_EQ(nameFilterFor({QStringLiteral("印刷ファイル(*.REP)"), {QStringLiteral("*.rep")}}),
              QStringLiteral("印刷ファイル(*.REP) (*.[rR][eE][pP])"));
    // Several patterns share one pair of parentheses, separated by a space. The question mark and
    // the digit have no case and pass through unchanged.
    EXPECT_EQ(
        nameFilterFor({QStringLiteral("二つ"), {QStringLiteral("a?.txt"), QStringLiteral("*.1")}}),
        QStringLiteral("二つ ([aA]?.[tT][xX][tT] *.1)"));
}

namespace {

// Searches the application's top-level windows for the dialog, skipping hidden ones, so null also
// covers a dialog that exists but is not on screen.
QProgressDialog* shownProgressDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QProgressDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

} // namespace

TEST(QtPrompter, ProgressDialogFollowsTheWorkAndItsCancelStopsIt) {
    platform::QtPrompter prompter;
    // Atomic because the work sets it on its own thread while the test body reads it on the window
    // thread.
    std::atomic<bool> stopped{false};
    int shownValue = -1;
    QString shownTitle;
    // The window thread stays free while the work runs: the test's timer fires meanwhile, finds
    // the dialog and presses its Cancel button.
    QTimer poke;
    QObject::connect(&poke, &QTimer::timeout, [&] {
        QProgressDialog* dialog = shownProgressDialog();
        // Waits for another 20 ms tick until the work's reports have moved the dialog to 10 or
        // more, so the click comes only after progress has been shown.
        if (!dialog || dialog->value() < 10)
            return;
        // Value and title are copied before the click, since the dialog may be gone once the work
        // stops.
        shownValue = dialog->value();
        shownTitle = dialog->windowTitle();
        auto* cancel = dialog->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
        poke.stop();
    });
    poke.start(20);
    const auto workThread = std::make_shared<std::thread::id>();
    // The work captures this function's locals by reference, so the call must not return before
    // the work has ended.
    prompter.runWithProgress({QStringLiteral("Kwib"), QStringLiteral("変換しています")},
                             [&](platform::ProgressSink& sink) {
                                 *workThread = std::this_thread::get_id();
                                 // Bounded, so a dialog that never cancels fails the test
                                 // instead of hanging it.
                                 for (int i = 1; i <= 30000; ++i) {
                                     // Cancelling does not interrupt the work; it only makes
                                     // report return false, and the work has to return by itself.
                                     // Without a cancel the loop would last at least 30000 x 1 ms,
                                     // about 30 seconds, and leave stopped false.
                                     if (!sink.report(i, 30000)) {
                                         stopped = true;
                                         return;
                                     }
                                     std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                 }
                             });
    EXPECT_TRUE(stopped);
    EXPECT_NE(*workThread, std::this_thread::get_id());
    // Still -1 if the timer never found a dialog to read.
    EXPECT_GE(shownValue, 10);
    EXPECT_EQ(shownTitle, QStringLiteral("Kwib"));
    EXPECT_EQ(shownProgressDialog(), nullptr) << "the dialog is gone when the work has returned";
}

TEST(QtPrompter, TheFilterBoxShowsTheFiltersAsGivenAndMatchesEitherCase) {
    testsupport::TestFolder folder;
    for (const char* name : {"A.REP", "b.rep", "c.Rep", "d.txt"})
        reportmailtest::writeBytes(folder.file(QString::fromUtf8(name)), "x");
    platform::OpenFileRequest request;
    request.title = QStringLiteral("ファイルを開く");
    request.initialFolder = folder.path();
    request.filters = {{QStringLiteral("印刷ファイル(*.REP)"), {QStringLiteral("*.rep")}},
                       {QStringLiteral("すべてのファイル(*.*)"), {QStringLiteral("*.*")}}};

    QFileDialog dialog;
    // Qt's own dialog is made of child widgets that findChild can reach by object name; a native
    // dialog would offer none to inspect.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    platform::prepareOpenFileDialog(dialog, request);

    auto* filterBox = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(filterBox, nullptr);
    QStringList shown;
    for (int i = 0; i < filterBox->count(); ++i)
        shown << filterBox->itemText(i);
    // The box must show the plain names, without the [rR] patterns that nameFilterFor appends.
    EXPECT_EQ(shown.join(QLatin1Char('|')).toStdString(),
              "印刷ファイル(*.REP)|すべてのファイル(*.*)");
    EXPECT_EQ(filterBox->currentIndex(), 0);

    // Behind the first name, every spelling of .rep is listed and nothing else.
    auto* files = dialog.findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(files, nullptr);
    // Reads the model afresh on each call, because the dialog's file model fills in the
    // background. Sorting makes the result independent of the view's order.
    auto listedNames = [files] {
        QStringList names;
        const QModelIndex root = files->rootIndex();
        for (int row = 0; row < files->model()->rowCount(root); ++row)
            names << files->model()->index(row, 0, root).data().toString();
        names.sort();
        return names;
    };
    // qWaitFor keeps processing events, which the model needs to deliver its entries, and gives up
    // after ten seconds.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return listedNames().join(QLatin1Char('|')) == QStringLiteral("A.REP|b.rep|c.Rep"); },
        10000))
        << listedNames().join(QLatin1Char('|')).toStdString();
}

TEST(QtTranslation, TheFileDialogSpeaksJapanese) {
    // Installed before the dialog is built, so that its labels are created from the translated
    // texts.
    QTranslator* translator = platform::installQtTranslation(*QCoreApplication::instance());
    ASSERT_NE(translator, nullptr) << "qtbase_ja.qm of qt6-translations-l10n";
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QStringList texts;
    for (const auto* label : dialog.findChildren<QLabel*>())
        texts << label->text();
    for (const auto* button : dialog.findChildren<QPushButton*>())
        texts << button->text();
    for (const char* english : {"Look in:", "File &name:", "Files of type:", "&Open", "Cancel"})
        EXPECT_FALSE(texts.contains(QString::fromUtf8(english)))
            << english << " in " << texts.join(QLatin1Char('|')).toStdString();
    // The absence checks above would also pass on an empty list, so one translated text has to be
    // present.
    EXPECT_TRUE(texts.contains(QStringLiteral("キャンセル")))
        << texts.join(QLatin1Char('|')).toStdString();
    // Taken out again so that later tests in this process do not run with Japanese texts.
    QCoreApplication::removeTranslator(translator);
    delete translator;
}

TEST(QtPrompter, AskToRetryOffersRetryFirstAndCancel) {
    platform::QtPrompter prompter;
    const struct {
        QMessageBox::StandardButton button;
        platform::Answer expected;
    } clicks[] = {{QMessageBox::Retry, platform::Answer::Retry},
                  {QMessageBox::Cancel, platform::Answer::Cancel}};
    for (const auto& click : clicks) {
        bool seen = false;
        // Answers the box once it is up, as a user would, after looking at its buttons.
        QTimer::singleShot(0, [&] {
            // Runs inside askToRetry's event loop, where the box is the active modal widget. A
            // failed ASSERT here leaves only this callback, not the test.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->standardButtons(), QMessageBox::Retry | QMessageBox::Cancel);
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Retry));
            EXPECT_EQ(box->text(), QStringLiteral("使用中です"));
            seen = true;
            box->button(click.button)->click();
        });
        EXPECT_EQ(prompter.askToRetry({QStringLiteral("使用中です"),
                                       QStringLiteral("Kwib"),
                                       platform::MessageIcon::Exclamation,
                                       {}}),
                  click.expected);
        // Guards against an answer that came back without the box having been inspected.
        EXPECT_TRUE(seen);
    }
}
