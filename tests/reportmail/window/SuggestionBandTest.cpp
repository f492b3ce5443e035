// The band of suggested answers in the real report window, with the program's own suggestions
// over a real local knowledge base:
// the list after the pause, reading an answer, 解決 and a send after answers were read, and a
// knowledge base that fails.
#include "ReportWindowFixture.h"
#include "knowledge/EntryText.h"
#include "knowledge/store/StoreSuggestions.h"

#include <QListWidget>
#include <QSemaphore>
#include <QTextEdit>
#include <mutex>

using namespace reportmailtest;

namespace {

// The program's own suggestions over the test's knowledge base, which the test can also make
// fail, or hold back a while, and which record what they were asked.
class HeldSuggestions final : public knowledge::AnswerSuggestions {
public:
    explicit HeldSuggestions(const knowledge::StoreSettings& settings)
        : real_(settings) {}

    // Notes the text first, then waits if the text asks for it, and only then fails or ranks. A
    // test can therefore see that a request has arrived while its result is still held back.
    platform::Result<std::vector<knowledge::Suggestion>> suggest(const QString& reportText,
                                                                 std::size_t limit) override {
        {
            // The lock ends with this block, before any waiting. Held longer, it would block
            // asked() on the test's thread just when a test polls it to see whether the slow
            // request has begun.
            const std::lock_guard lock(mutex_);
            asked_ << reportText;
        }
        // A report that names itself slow waits until the test lets it go on.
        if (reportText.contains(QStringLiteral("遅い"))) {
            // The 20-second limit turns a forgotten release into a failed expectation instead of a
            // hang. The check is non-fatal because a fatal one cannot return from a function with
            // a result.
            EXPECT_TRUE(slow.tryAcquire(1, 20000));
        }
        if (failing)
            return platform::Error{5, QStringLiteral("database is locked")};
        return real_.suggest(reportText, limit);
    }
    // Passes straight through: neither the failure switch nor the wait touches the reading of a
    // single entry.
    platform::Result<knowledge::Entry> entry(std::int64_t key) override { return real_.entry(key); }

    // Returns a copy made under the lock, so the caller can look at it while further requests come
    // in.
    QStringList asked() {
        const std::lock_guard lock(mutex_);
        return asked_;
    }

    // Atomic because the test sets it while a ranking may be reading it on another thread.
    std::atomic<bool> failing{false};
    // Starts without permits, so a slow report waits until the test releases one.
    QSemaphore slow;

private:
    knowledge::StoreSuggestions real_;
    std::mutex mutex_;
    QStringList asked_;
};

// Joins path and working directory into one string, so that a single comparison checks both.
struct RecordingOpener final : platform::FileOpener {
    void open(const QString& path, const QString& workingDirectory) override {
        opened << path + QStringLiteral(" in ") + workingDirectory;
    }
    QStringList opened;
};

// Puts three entries into a knowledge base in the EXE folder and gives the window suggestions over
// it. Tests still have to call openWindow themselves, after any change to the services.
class SuggestionBandTest : public ReportWindowTest {
protected:
    void SetUp() override {
        // Has to come first, since it fills in the storeSettings_ used to open the knowledge base.
        ReportWindowTest::SetUp();
        auto store = knowledge::KnowledgeStore::open(storeSettings_);
        ASSERT_TRUE(store);
        // The order matters: the tests expect these entries as №1, №2 and №3, and one deletes key
        // 3. Only the second has materials, two paths parted by CR LF.
        for (const auto& [question, answer, materials] :
             {std::tuple{"プリンターが印刷しない\r\n朝から",
                         "プリンターの電源を入れ直し、印刷を"
                         "やり直してください。",
                         ""},
              std::tuple{"パスワードの期限が切れた", "パスワード変更画面から変更します。",
                         "/資料/パスワード.pdf\r\n/資料/手順.txt"},
              std::tuple{"画面が固まる", "再起動してください。", ""}}) {
            // An entry without materials is stored with no value rather than with an empty text.
            const QString files = QString::fromUtf8(materials);
            ASSERT_TRUE(
                store->addEntry(QString::fromUtf8(question), QString::fromUtf8(answer),
                                files.isEmpty() ? std::nullopt : std::optional<QString>(files)));
        }
        ranking_ = std::make_shared<HeldSuggestions>(storeSettings_);
        suggestions_.answers = ranking_;
        suggestions_.materials = std::make_shared<knowledge::MaterialsOpener>(opener_);
        // Reads now_ at the moment of the call, so a test can move the time on while the window is
        // open.
        suggestions_.clock = [this] { return now_; };
        // The subject set here becomes the first line of the text that is ranked, and it appears
        // in the log line of a solved report.
        writeSettings({QStringLiteral("[MailSoft]"), QStringLiteral("MsOutLookExpress"),
                       QStringLiteral("[MsgSubject]"), QStringLiteral("障害報告")});
    }

    // Looks the widget up afresh on each call, so the helper still works after a test has replaced
    // the window.
    reportmail::SuggestionBand* band() const {
        return control<reportmail::SuggestionBand>("回答候補欄");
    }
    QListWidget* list() const { return control<QListWidget>("回答候補"); }
    QTextEdit* answer() const { return control<QTextEdit>("回答表示"); }
    QString note() const { return control<QLabel>("回答候補説明")->text(); }
    QStringList items() const {
        QStringList texts;
        for (int i = 0; i < list()->count(); ++i)
            texts << list()->item(i)->text();
        return texts;
    }
    // Reads the marked words from the extra selections, which lie over the text without being part
    // of the document.
    QStringList marks() const {
        QStringList texts;
        for (const QTextEdit::ExtraSelection& selection : answer()->extraSelections())
            texts << selection.cursor.selectedText();
        return texts;
    }
    // A press and release, then the double click, as a mouse sends them.
    static void doubleClick(QListWidget* widget, int row) {
        // Item rectangles are given in the viewport's coordinates, so the clicks go to the
        // viewport and not to the list widget itself.
        const QPoint at = widget->visualItemRect(widget->item(row)).center();
        QTest::mouseClick(widget->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(widget->viewport(), Qt::LeftButton, {}, at);
    }
    // Types into 本文 as an input method commits, a piece at a time.
    void typeIntoBody(const QStringList& pieces, int gapMs) {
        // Moves the cursor to the end before each piece, so that the pieces join up even after the
        // text was set some other way. The wait runs the event loop, so a pause timer could fire
        // between two pieces if the gap were long enough.
        auto* body = control<QPlainTextEdit>("本文");
        for (const QString& piece : pieces) {
            body->moveCursor(QTextCursor::End);
            body->insertPlainText(piece);
            QTest::qWait(gapMs);
        }
    }
    void waitForBand() {
        // Covers both kinds of waiting in these tests: the pause with the ranking after it, and
        // the reading of a chosen entry.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !band()->isWaiting(); }, 20000));
    }
    void openItem(int row) {
        doubleClick(list(), row);
        waitForBand();
    }
    QString suggestionLog() const {
        const QByteArray bytes =
            readBytes(QDir(folder("TMP")).filePath(QStringLiteral("回答候補.Log")));
        auto text = platform::decodeShiftJis(bytes);
        return text ? text.value() : QStringLiteral("<not Shift_JIS>");
    }
    // A sendmail program that keeps the message it is handed.
    QString keepingSendmail() {
        const QString path = root_.file(QStringLiteral("sendmail"));
        // The script copies its standard input to the file, so the file's existence tells whether
        // a message was handed over.
        writeBytes(path, QStringLiteral("#!/bin/sh\ncat >'%1'\n").arg(sentFile()).toUtf8());
        // Without the execute permission the script could not be started as a program.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    QString sentFile() const { return root_.file(QStringLiteral("sent.eml")); }

    std::shared_ptr<HeldSuggestions> ranking_;
    RecordingOpener opener_;
    QDateTime now_{QDate(2024, 11, 5), QTime(9, 3, 7)};
};

} // namespace

TEST_F(SuggestionBandTest, TheBandLiesBelowTheLayoutAndMovesNothing) {
    // Drops what SetUp prepared: without a ranking the window is built with no band, which gives
    // the layout to compare with.
    suggestions_ = {};
    openWindow();
    std::map<QString, std::pair<QRect, bool>> layout;
    // Only direct children are recorded, as their geometry is relative to the window. Unnamed ones
    // are skipped because they could not be found again by name.
    for (QWidget* child : window_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->objectName().isEmpty())
            layout[child->objectName()] = {child->geometry(), child->isVisible()};
    const QSize without = window_->size();
    EXPECT_EQ(window_->findChild<reportmail::SuggestionBand*>(), nullptr);
    window_.reset();

    // Brings back the suggestions cleared above by running the whole preparation a second time.
    // The folder to return to was remembered when the fixture was built, so TearDown still
    // restores the right one.
    SetUp();
    openWindow();
    EXPECT_EQ(window_->width(), without.width());
    EXPECT_EQ(window_->height(), without.height() + 180);
    // The band takes the full width and starts exactly where the old window ended; its 180 pixels
    // are the whole growth in height.
    EXPECT_EQ(band()->geometry(), QRect(0, without.height(), without.width(), 180));
    for (const auto& [name, placed] : layout) {
        auto* child = window_->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
        ASSERT_NE(child, nullptr) << name.toStdString();
        EXPECT_EQ(child->geometry(), placed.first) << name.toStdString();
        EXPECT_EQ(child->isVisible(), placed.second) << name.toStdString();
    }
    // Loading the subject and body from the settings file asks for nothing.
    QTest::qWait(400);
    // The 400 ms before this check give a request set off by loading the settings time to show
    // itself.
    EXPECT_TRUE(ranking_->asked().isEmpty());
    EXPECT_FALSE(list()->isVisible());
    expectNoMessages();
}

TEST_F(SuggestionBandTest, TypingShowsTheBestEntriesAfterThePauseNeverWhileKeysCome) {
    openWindow();
    // The end of the pause is told once, after the last piece (where a benchmark's clock
    // starts).
    auto* feed = band()->findChild<reportmail::SuggestionFeed*>();
    ASSERT_NE(feed, nullptr);
    int pausesEnded = 0;
    QObject::connect(feed, &reportmail::SuggestionFeed::pauseEnded, [&] { ++pausesEnded; });
    // Each piece comes sooner than the pause ends: nothing is asked until the last one.
    typeIntoBody({QStringLiteral("ﾌﾟﾘﾝﾀｰ"), QStringLiteral("で"), QStringLiteral("印刷"),
                  QStringLiteral("できない")},
                 120);
    // The last piece has also had its 120 ms by now, so the pause must be longer than the gap
    // between pieces.
    EXPECT_TRUE(ranking_->asked().isEmpty());
    EXPECT_EQ(pausesEnded, 0);
    EXPECT_FALSE(list()->isVisible());
    waitForBand();
    EXPECT_EQ(pausesEnded, 1);
    // One request carries the subject, a line feed and the joined body. The half-width katakana
    // arrive unchanged, yet entry 1, written in full width, is still found.
    EXPECT_EQ(ranking_->asked(), QStringList{QStringLiteral("障害報告\nﾌﾟﾘﾝﾀｰで印刷できない")});
    ASSERT_TRUE(list()->isVisible());
    ASSERT_FALSE(items().isEmpty());
    // The stored question has a second line, 朝から, but the list shows only the first.
    EXPECT_EQ(items().first(), QStringLiteral("№1  プリンターが印刷しない"));
    EXPECT_EQ(note(), QStringLiteral("答えになりそうなＱ＆Ａ（ダブルクリックで表示）"));

    // The subject counts too; a report nothing answers hides the list and says so quietly.
    control<QLineEdit>("件名")->setText(QStringLiteral("xyz"));
    control<QPlainTextEdit>("本文")->setPlainText(QStringLiteral("qqq"));
    waitForBand();
    // Subject and body were changed one right after the other, and together they cost one more
    // request, not two.
    EXPECT_EQ(ranking_->asked().size(), 2);
    EXPECT_FALSE(list()->isVisible());
    EXPECT_EQ(note(), QStringLiteral("答えになりそうなＱ＆Ａは見つかりません。"));
    expectNoMessages();
}

TEST_F(SuggestionBandTest, AChosenAnswerShowsWithTheSharedWordsMarkedAndItsMaterials) {
    openWindow();
    typeIntoBody({QStringLiteral("パスワードの期限切れで入れません")}, 0);
    waitForBand();
    ASSERT_EQ(items().first(), QStringLiteral("№2  パスワードの期限が切れた"));
    openItem(0);
    ASSERT_TRUE(answer()->isVisible());
    EXPECT_FALSE(list()->isVisible());
    EXPECT_EQ(
        answer()->toPlainText(),
        QStringLiteral("【質問】\nパスワードの期限が切れた\n\n【回答】\nパスワード変更画面から"
                       "変更します。"));
    EXPECT_TRUE(answer()->isReadOnly());
    // The words run in the order of the shown text. The report has 期限切れ and the question 期限が切れた,
    // so the が splits the match into two marks; the third comes from the answer.
    EXPECT_EQ(marks(), (QStringList{QStringLiteral("パスワードの期限"), QStringLiteral("切れ"),
                                    QStringLiteral("パスワード")}));

    // 添付資料 lists the entry's materials; a double click opens one as the knowledge window does.
    auto* materials = control<QListWidget>("回答資料");
    EXPECT_FALSE(materials->isVisible());
    QTest::mouseClick(control<QPushButton>("添付資料"), Qt::LeftButton);
    ASSERT_TRUE(materials->isVisible());
    ASSERT_EQ(materials->count(), 2);
    // The materials were stored as one text, and its line end parts them into two rows.
    EXPECT_EQ(materials->item(1)->text(), QStringLiteral("/資料/手順.txt"));
    doubleClick(materials, 1);
    // The material opens with the program's own folder as its working directory.
    EXPECT_EQ(opener_.opened, QStringList{QStringLiteral("/資料/手順.txt in ") + folder("EXE")});

    // Back to the list; Enter opens the chosen row too, and an entry without materials has
    // nothing to open.
    QTest::mouseClick(control<QPushButton>("一覧に戻る"), Qt::LeftButton);
    EXPECT_TRUE(list()->isVisible());
    EXPECT_FALSE(answer()->isVisible());
    ASSERT_GE(list()->count(), 2);
    // The key press below is meant for the list, so the list takes the focus and a current row
    // first.
    list()->setFocus();
    list()->setCurrentRow(1);
    QTest::keyClick(list(), Qt::Key_Return);
    waitForBand();
    ASSERT_TRUE(answer()->isVisible());
    // Only entry 2 has materials, and it was the first row, so the second row must leave the
    // button disabled.
    EXPECT_FALSE(control<QPushButton>("添付資料")->isEnabled());
    QTest::keyClick(answer(), Qt::Key_Escape);
    EXPECT_TRUE(list()->isVisible());
    // Going back to the list does not forget what was read: both answers still count as opened.
    EXPECT_EQ(band()->opened().size(), 2u);
    expectNoMessages();
}

TEST_F(SuggestionBandTest, SolvedLogsItsLineAndClosesWithoutASend) {
    // Set before openWindow, which hands send_ to the window. If solving the report did send mail,
    // the script would leave its file behind.
    send_.sendmailProgram = keepingSendmail();
    openWindow();
    typeIntoBody({QStringLiteral("画面が固まる")}, 0);
    waitForBand();
    ASSERT_EQ(items().first(), QStringLiteral("№3  画面が固まる"));
    openItem(0);
    QTest::mouseClick(control<QPushButton>("これで解決しました"), Qt::LeftButton);
    EXPECT_FALSE(window_->isVisible());
    // The line is built from the fixture's clock, the entry read last and the subject from the
    // settings file. It ends in CR LF and is read back as Shift_JIS.
    EXPECT_EQ(suggestionLog(), QStringLiteral("2024/11/05 09:03:07 解決 №3 障害報告\r\n"));
    EXPECT_FALSE(QFile::exists(sentFile())) << "nothing was sent";
    EXPECT_FALSE(
        QFile::exists(QDir(folder("TMP")).filePath(QStringLiteral("トラブル対応Mail送信.Log"))));
    expectNoMessages();
}

TEST_F(SuggestionBandTest, ASendAfterAnswersWereReadLogsThem) {
    send_.sendmailProgram = keepingSendmail();
    openWindow();
    // Sends once and waits for the end. Taking the single message here keeps the second send's
    // check apart from the first.
    auto send = [&] {
        QTest::mouseClick(control<QPushButton>("送信"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->isSending(); }, 60000));
        const auto messages = prompter_.takeMessages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, QStringLiteral("メールを送信しました。"));
    };
    // No answer read: the send is logged only where it always was.
    send();
    // The log of suggestions gets a line only when an answer was read before the send.
    EXPECT_FALSE(QFile::exists(QDir(folder("TMP")).filePath(QStringLiteral("回答候補.Log"))));

    typeIntoBody({QStringLiteral("プリンターの画面が固まる")}, 0);
    waitForBand();
    // The text shares words with entries 1 and 3, so at least two rows are there to open.
    ASSERT_GE(list()->count(), 2);
    // Cuts the number off at the first space, so №3 is taken from a row such as №3  画面が固まる. The
    // expected line is built from these numbers, which leaves the ranking free to choose the
    // order.
    const QString first = items().at(0).section(u' ', 0, 0);
    const QString second = items().at(1).section(u' ', 0, 0);
    openItem(0);
    QTest::mouseClick(control<QPushButton>("一覧に戻る"), Qt::LeftButton);
    openItem(1);
    QTest::mouseClick(control<QPushButton>("一覧に戻る"), Qt::LeftButton);
    openItem(0); // read again: named once
    // The log is expected to carry the subject as it stands at the send, not the one under which
    // the answers were read.
    control<QLineEdit>("件名")->setText(QStringLiteral("まだ直らない"));
    // 09:03:07 plus 75 seconds gives the 09:04:22 expected in the log.
    now_ = now_.addSecs(75);
    send();
    // A send leaves the window open, whereas 解決 closes it.
    EXPECT_TRUE(window_->isVisible());
    // Compares the whole log, so it also shows that the first send added no line and that the
    // entry opened twice is named once, in the order of first reading.
    EXPECT_EQ(suggestionLog(),
              QStringLiteral("2024/11/05 09:04:22 送信 %1,%2 まだ直らない\r\n").arg(first, second));
    EXPECT_TRUE(QFile::exists(sentFile()));
}

TEST_F(SuggestionBandTest, AFailingKnowledgeBaseHidesTheListWithAQuietNote) {
    openWindow();
    typeIntoBody({QStringLiteral("プリンター")}, 0);
    waitForBand();
    ASSERT_TRUE(list()->isVisible());
    // Switched on only after a list has been shown, so that the failure has something to hide.
    ranking_->failing = true;
    typeIntoBody({QStringLiteral("が動かない")}, 0);
    waitForBand();
    EXPECT_FALSE(list()->isVisible());
    EXPECT_EQ(note(), QStringLiteral("Ｑ＆Ａを調べられませんでした。"));
    // The note stays general, and the error's own text is kept in the tooltip for whoever looks
    // into it.
    EXPECT_EQ(control<QLabel>("回答候補説明")->toolTip(), QStringLiteral("database is locked"));
    expectNoMessages();

    // Back when the knowledge base answers again.
    ranking_->failing = false;
    // Any further edit asks again, so one more character is enough to bring the list back.
    typeIntoBody({QStringLiteral("。")}, 0);
    waitForBand();
    EXPECT_TRUE(list()->isVisible());
}

TEST_F(SuggestionBandTest, WhatWasFoundForAnOlderTextIsDropped) {
    openWindow();
    QStringList everListed;
    // Records rows as they are inserted. A look at the final list would miss outdated rows that
    // appeared briefly and were then replaced.
    QObject::connect(list()->model(), &QAbstractItemModel::rowsInserted, list(),
                     [&](const QModelIndex&, int first, int last) {
                         for (int row = first; row <= last; ++row)
                             everListed << list()->model()->index(row, 0).data().toString();
                     });
    typeIntoBody({QStringLiteral("プリンターが遅い")}, 0);
    // Waits until the ranking has taken the text and is held by its 遅い; changing the report
    // earlier would only restart the pause.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ranking_->asked().size() == 1; }, 5000));
    // The ranking of that text is still under way when the report changes.
    control<QPlainTextEdit>("本文")->setPlainText(QStringLiteral("パスワードの期限"));
    QTest::qWait(400);
    // The new text has had time to pass its pause, but its request must wait for the one still
    // running.
    EXPECT_EQ(ranking_->asked().size(), 1) << "one ranking at a time";
    // One permit is enough: the newer text does not contain 遅い and so is not held.
    ranking_->slow.release();
    waitForBand();
    EXPECT_EQ(ranking_->asked().size(), 2);
    EXPECT_EQ(items().first(), QStringLiteral("№2  パスワードの期限が切れた"));
    // The older text would have listed entry 1, so its absence shows that the late result was
    // thrown away without being displayed.
    EXPECT_FALSE(everListed.contains(QStringLiteral("№1  プリンターが印刷しない")))
        << everListed.join(u'|').toStdString();
}

TEST_F(SuggestionBandTest, AnEntryDeletedAfterItWasListedSaysSoQuietlyWhenOpened) {
    openWindow();
    typeIntoBody({QStringLiteral("画面が固まる")}, 0);
    waitForBand();
    ASSERT_EQ(items().first(), QStringLiteral("№3  画面が固まる"));
    // Deletes through a second connection, so the open window is not told and its list still shows
    // the row.
    auto store = knowledge::KnowledgeStore::connect(storeSettings_);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->deleteEntry(3));
    // The row carries only what was listed; the answer is read when it is opened, and that is
    // where the deletion comes to light.
    openItem(0);
    EXPECT_FALSE(answer()->isVisible());
    EXPECT_TRUE(list()->isVisible());
    EXPECT_EQ(note(), QStringLiteral("このＱ＆Ａを読めませんでした。削除された可能性があります。"));
    // An entry that could not be read does not count as opened, so a later send would not name it
    // in the log.
    EXPECT_TRUE(band()->opened().empty());
    expectNoMessages();
}
