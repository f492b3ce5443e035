/*
 * Drives the knowledge window with simulated clicks and keys, then compares three things: what its
 * list and text boxes show, which messages the prompter recorded, and which entries the store
 * holds. Where a test needs existing entries it seeds them before the window opens, and a search
 * then brings them into the list, from which rewriting, deleting and marking start. Second
 * connections to the same store play another program that deletes entries, drops the table or
 * holds a lock. The order of calls matters: prompt answers are queued before the click that asks,
 * and a lock is taken before the command it should delay.
 */
#include "WindowFixture.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>

using namespace testsupport;
using platform::Answer;
using platform::MessageIcon;

TEST_F(KnowledgeWindowTest, OpensWithItsFixedLayoutAndTheFocusInTheFirstKeywordBox) {
    openWindow();
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Kwib"));
    EXPECT_EQ(window_->size(), QSize(690, 595));
    EXPECT_EQ(window_->minimumSize(), window_->maximumSize());
    EXPECT_FALSE(window_->windowFlags() & Qt::WindowMaximizeButtonHint);

    struct Placed {
        const char* name;
        QRect twipsAt;
    };
    // Positions in twips from the window layout, converted at 15 twips a pixel.
    const Placed placed[] = {
        {"KeyWord(0)", {1080, 120, 1815, 270}}, {"KeyWord(2)", {6360, 120, 1815, 270}},
        {"検索", {8400, 60, 735, 375}},         {"一覧", {120, 480, 10095, 3375}},
        {"質問", {120, 4200, 9375, 2055}},      {"資料", {2760, 4680, 7455, 1215}},
        {"回答", {120, 6600, 9375, 2175}},      {"削除", {9600, 8400, 615, 375}},
        {"消去", {9600, 5880, 615, 375}},
    };
    // Labels and option buttons give up room their captions leave unused or grow where a
    // caption would be cut off; the test over both windows' controls checks those.
    for (const auto& p : placed) {
        auto* widget = control<QWidget>(p.name);
        // Ends the test on a missing control, as the geometry check below dereferences the
        // pointer.
        ASSERT_NE(widget, nullptr);
        const QRect& t = p.twipsAt;
        // For KeyWord(0), 1080, 120, 1815 and 270 twips become x 72, y 8, width 121 and height 18.
        // The table's values all divide evenly by 15, so the rounding never has to settle a half
        // pixel.
        EXPECT_EQ(widget->geometry(), QRect(qRound(t.x() / 15.0), qRound(t.y() / 15.0),
                                            qRound(t.width() / 15.0), qRound(t.height() / 15.0)))
            << p.name;
    }
    EXPECT_EQ(control<QLabel>("Label3")->text(), QStringLiteral("キーワード"));
    EXPECT_FALSE(control<QPushButton>("メール")->isVisible());
    EXPECT_FALSE(materials()->isVisible());
    // Both OR buttons are checked at once, which radio buttons of a single exclusive group could
    // not be. The two pairs therefore have to stay in separate groups, or choosing one condition
    // would undo the other.
    EXPECT_TRUE(control<QRadioButton>("OR条件(0)")->isChecked());
    EXPECT_TRUE(control<QRadioButton>("OR条件(1)")->isChecked());
    EXPECT_EQ(rowCount(), 0);
    QStringList headers;
    for (int column = 0; column < 4; ++column)
        headers << list()->model()->headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{QStringLiteral("№"), QStringLiteral("質問"),
                                    QStringLiteral("回答"), QStringLiteral("資料")}));
    // The 資料 column is in the model but has no width: the paths can be read from the row without
    // being seen in the list.
    EXPECT_EQ(list()->header()->sectionSize(3), 0);
    EXPECT_EQ(list()->header()->sectionSize(1), 367);

    // Focus arrives only once the window system has activated the window, so it is polled for up
    // to five seconds instead of being checked at once. The Tab presses below start from this box.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == keyWord(0); }, 5000));
    // The tab order runs through the controls as laid out.
    const char* order[] = {"KeyWord(0)", "OR条件(0)", "KeyWord(1)", "OR条件(1)",
                           "KeyWord(2)", "検索",      "一覧",       "質問"};
    // Starts at 1 because the first name is the box that already has the focus. Every Tab goes to
    // whichever widget holds the focus at that moment, so one wrong stop also shifts the
    // comparisons after it.
    for (std::size_t i = 1; i < std::size(order); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromUtf8(order[i]));
    }
}

TEST_F(KnowledgeWindowTest, SearchListsHitsSelectsTheFirstAndShowsItsTexts) {
    seed({{QStringLiteral("プリンタ"), QStringLiteral("一行目\r\n二行目"), std::nullopt},
          {QStringLiteral("画面"), std::nullopt, QStringLiteral("/資料/a.pdf")},
          {QStringLiteral("プリンタ2"), QStringLiteral("電源"), std::nullopt}});
    openWindow();
    search();
    expectNoMessage();
    EXPECT_EQ(numbers(),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    EXPECT_EQ(cell(1, 2), QString()) << "NULL answer listed as the empty text";
    EXPECT_EQ(cell(1, 3), QStringLiteral("/資料/a.pdf"));
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_EQ(question()->toPlainText(), QStringLiteral("プリンタ"));
    // The store holds CR LF between the lines, while the text box hands its text back with a plain
    // line feed.
    EXPECT_EQ(answer()->toPlainText(), QStringLiteral("一行目\n二行目"));
    EXPECT_EQ(QApplication::focusWidget(), list());

    clickRow(2);
    EXPECT_EQ(question()->toPlainText(), QStringLiteral("プリンタ2"));
    EXPECT_EQ(answer()->toPlainText(), QStringLiteral("電源"));

    // 消去 empties the boxes only; a click on a row fills them again.
    click("消去");
    EXPECT_EQ(question()->toPlainText(), QString());
    EXPECT_EQ(answer()->toPlainText(), QString());
    EXPECT_EQ(rowCount(), 3);
    // The selection outlives 消去, so 書換 and 削除 would still have a row to act on, but an empty
    // question.
    EXPECT_EQ(selectedRow(), 2);
    clickRow(0);
    EXPECT_EQ(question()->toPlainText(), QStringLiteral("プリンタ"));

    // With the OR condition entry 1 matches too, through プリンタ alone. After the switch to AND only
    // entry 3 is left: it has プリンタ in its question and 電源 in its answer, so the keywords are
    // combined over the whole entry, not within one text. The second condition still stands at OR,
    // so an empty third box must be left out; counted as a match, it would let all three entries
    // in.
    search({QStringLiteral("プリンタ"), QStringLiteral("電源"), QString()});
    control<QRadioButton>("AND条件(0)")->setChecked(true);
    search({QStringLiteral("プリンタ"), QStringLiteral("電源"), QString()});
    EXPECT_EQ(numbers(), QStringList{QStringLiteral("3")});
}

TEST_F(KnowledgeWindowTest, NoHitClearsTheListAndSaysSo) {
    seed({{QStringLiteral("プリンタ"), QStringLiteral("電源"), std::nullopt}});
    openWindow();
    // Fills the list and the boxes first, so that finding them empty below shows they were
    // cleared.
    search();
    // The successful search moved the focus to the list. It is put back here to show that a search
    // without hits leaves it alone.
    keyWord(0)->setFocus();
    keyWord(0)->setText(QStringLiteral("該当なし"));
    control<QPushButton>("検索")->click(); // a click that leaves the focus where it is
    waitIdle();
    expectMessage(QStringLiteral("該当するＱ＆Ａはありません。"), MessageIcon::Exclamation);
    EXPECT_EQ(rowCount(), 0);
    EXPECT_EQ(question()->toPlainText(), QString());
    EXPECT_EQ(QApplication::focusWidget(), keyWord(0));
}

TEST_F(KnowledgeWindowTest, EnterInAKeywordBoxDoesNothing) {
    seed({{QStringLiteral("プリンタ"), QStringLiteral("電源"), std::nullopt}});
    openWindow();
    keyWord(1)->setText(QStringLiteral("プリンタ"));
    // Return is the main key and Enter the one on the keypad; Qt reports them as different keys,
    // so both are tried.
    QTest::keyClick(keyWord(1), Qt::Key_Return);
    QTest::keyClick(keyWord(1), Qt::Key_Enter);
    // Runs the event loop for a moment, so that a search started by either key would have time to
    // show its rows or a message.
    QTest::qWait(50);
    EXPECT_FALSE(window_->isBusy());
    EXPECT_EQ(rowCount(), 0);
    EXPECT_EQ(keyWord(1)->text(), QStringLiteral("プリンタ"));
    expectNoMessage();
}

TEST_F(KnowledgeWindowTest, AddStoresTheBoxesAndAppendsTheNewRowSelected) {
    openWindow();
    // Three spaces count as blank: the question is judged by more than its length.
    question()->setPlainText(QStringLiteral("   "));
    click("追加");
    expectMessage(QStringLiteral("質問内容が空白です。"), MessageIcon::Exclamation);
    EXPECT_TRUE(stored().empty());

    // The apostrophe would end a string literal if the text were pasted into an SQL statement, and
    // the line feed shows the conversion to CR LF.
    question()->setPlainText(QStringLiteral("It's 壊れた\n二行目"));
    answer()->setPlainText(QString());
    click("追加");
    expectNoMessage();
    ASSERT_EQ(rowCount(), 1);
    EXPECT_EQ(selectedRow(), 0);
    auto entries = stored();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].質問, QStringLiteral("It's 壊れた\r\n二行目"))
        << "line breaks stored as CR LF";
    EXPECT_EQ(entries[0].回答, QString());
    EXPECT_EQ(cell(0, 0), QString::number(entries[0].連番));
    // The new row carries the text as stored, with CR LF, and not as the box returns it.
    EXPECT_EQ(cell(0, 1), entries[0].質問);

    // Pressed again: a second entry and a second row, the new one selected.
    click("追加");
    // An identical question is no obstacle: entries are told apart by their number, not by their
    // text.
    EXPECT_EQ(rowCount(), 2);
    EXPECT_EQ(selectedRow(), 1);
    EXPECT_EQ(stored().size(), 2u);
    EXPECT_EQ(question()->toPlainText(), QStringLiteral("It's 壊れた\n二行目")) << "boxes stay";
}

TEST_F(KnowledgeWindowTest, AddCopiesTheSelectedRowsMaterials) {
    seed({{QStringLiteral("元"), QStringLiteral("A"), QStringLiteral("/a.pdf\r\n/b.xls")}});
    openWindow();
    // The search selects the first row, and it is that row's 資料 the new entry receives; the boxes
    // themselves hold no paths.
    search();
    question()->setPlainText(QStringLiteral("新しい"));
    click("追加");
    const auto entries = stored();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].資料, QStringLiteral("/a.pdf\r\n/b.xls"));
    EXPECT_EQ(entries[0].資料, QStringLiteral("/a.pdf\r\n/b.xls"));
}

// The three refusals are tested in the order in which they take precedence: no rows in the list,
// then a blank question, then no selected row. Each stage satisfies the earlier conditions, so
// only the expected message can appear.
TEST_F(KnowledgeWindowTest, RewriteAndDeleteRefuseWithoutARowOrAQuestion) {
    seed({{QStringLiteral("一"), QStringLiteral("A"), std::nullopt},
          {QStringLiteral("二"), QStringLiteral("B"), std::nullopt}});
    openWindow();
    question()->setPlainText(QStringLiteral("Q"));
    // The store has two entries, but nothing has been searched yet. What counts is the list on
    // screen, not the contents of the store.
    for (const char* button : {"書換", "削除"}) {
        SCOPED_TRACE(button);
        click(button);
        expectMessage(QStringLiteral("一覧表示明細がありません。"), MessageIcon::Exclamation);
    }
    search();
    click("消去");
    for (const char* button : {"書換", "削除"}) {
        SCOPED_TRACE(button);
        click(button);
        expectMessage(QStringLiteral("質問内容が空白です。"), MessageIcon::Exclamation);
    }
    // Clearing the selection leaves Qt's current index in place, so the commands have to go by the
    // selection; going by the current index, they would still find a row.
    list()->selectionModel()->clearSelection();
    question()->setPlainText(QStringLiteral("Q"));
    for (const char* button : {"書換", "削除"}) {
        SCOPED_TRACE(button);
        click(button);
        expectMessage(QStringLiteral("一覧の明細を選択してください。"), MessageIcon::Exclamation);
    }
    // The unchanged first question shows that no 書換 got through, and the count of two that no 削除
    // did.
    EXPECT_EQ(stored()[0].質問, QStringLiteral("一"));
    EXPECT_EQ(stored().size(), 2u);
}

TEST_F(KnowledgeWindowTest, RewriteStoresTheBoxesButTheRowKeepsItsOldTexts) {
    seed({{QStringLiteral("古い質問"), QStringLiteral("古い回答"), QStringLiteral("/m")}});
    openWindow();
    search();
    question()->setPlainText(QStringLiteral("新しい 'quoted' 質問"));
    answer()->setPlainText(QStringLiteral("新しい\n回答"));
    click("書換");
    expectNoMessage();
    const auto entries = stored();
    EXPECT_EQ(entries[0].質問, QStringLiteral("新しい 'quoted' 質問"));
    EXPECT_EQ(entries[0].回答, QStringLiteral("新しい\r\n回答"));
    EXPECT_EQ(entries[0].資料, QStringLiteral("/m"));
    // Row 0 is already selected, yet the click fills the boxes again, from the texts the list
    // loaded before the rewrite. Only the search below reads the new ones from the store.
    clickRow(0);
    EXPECT_EQ(question()->toPlainText(), QStringLiteral("古い質問"));
    search();
    EXPECT_EQ(question()->toPlainText(), QStringLiteral("新しい 'quoted' 質問"));
}

TEST_F(KnowledgeWindowTest, RewriteOfAnEntryDeletedElsewhereSaysSoAndKeepsTheTexts) {
    seed({{QStringLiteral("質問"), QStringLiteral("回答"), std::nullopt}});
    openWindow();
    search();
    // Deletes the entry behind the window's back: the list still shows and selects it, but the
    // rewrite finds nothing to change in the store.
    auto other = rawConnection(settings_);
    ASSERT_TRUE(other.execute(QStringLiteral("DELETE FROM T_Kwib")));
    question()->setPlainText(QStringLiteral("書いた内容"));
    click("書換");
    const auto messages = prompter_.takeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Exclamation);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("削除")));
    // The typed text exists nowhere else at this point, so the failed rewrite must not clear or
    // reload the box.
    EXPECT_EQ(question()->toPlainText(), QStringLiteral("書いた内容"));
    EXPECT_TRUE(stored().empty());
}

TEST_F(KnowledgeWindowTest, DeleteAsksFirstAndRemovesOnlyTheSelectedRow) {
    seed({{QStringLiteral("三"), QStringLiteral("A"), std::nullopt},
          {QStringLiteral("五"), QStringLiteral("B"), std::nullopt},
          {QStringLiteral("九"), QStringLiteral("C"), std::nullopt}});
    openWindow();
    search();
    clickRow(1);

    // Queued before the click because the question is asked, and needs its answer, while the click
    // is being handled.
    prompter_.answerNext(Answer::No);
    click("削除");
    expectMessage(QStringLiteral("削除しますか？"), MessageIcon::Question);
    ASSERT_EQ(prompter_.defaultsAsked.size(), 1u);
    // No is the preselected answer, so a hasty Enter at the prompt deletes nothing.
    EXPECT_EQ(prompter_.defaultsAsked[0], Answer::No);
    EXPECT_EQ(rowCount(), 3);
    EXPECT_EQ(stored().size(), 3u);

    prompter_.answerNext(Answer::Yes);
    click("削除");
    expectMessage(QStringLiteral("削除しますか？"), MessageIcon::Question);
    // The remaining entries keep their numbers: 3 does not move up to 2. The number identifies the
    // entry in the store and is not its position in the list.
    EXPECT_EQ(numbers(), (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
    EXPECT_EQ(stored().size(), 2u);
    EXPECT_EQ(question()->toPlainText(), QString());
    EXPECT_EQ(answer()->toPlainText(), QString());
    // No neighbouring row is selected after the deletion, so a second 削除 cannot hit an entry
    // nobody chose.
    EXPECT_EQ(selectedRow(), std::nullopt);
    EXPECT_FALSE(materials()->isVisible());
}

TEST_F(KnowledgeWindowTest, ABusyKnowledgeBaseIsAWarningAndNothingTypedIsLost) {
    // The small value makes the window give up while the lock is still held. The tests that need a
    // command to keep waiting pass 10000 instead.
    openWindow(200);
    auto other = rawConnection(settings_);
    ASSERT_TRUE(other.execute(QStringLiteral("BEGIN EXCLUSIVE")));
    question()->setPlainText(QStringLiteral("大事な質問"));
    answer()->setPlainText(QStringLiteral("大事な回答"));
    click("追加");
    const auto messages = prompter_.takeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Exclamation);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("使用中")));
    EXPECT_EQ(question()->toPlainText(), QStringLiteral("大事な質問"));
    EXPECT_EQ(answer()->toPlainText(), QStringLiteral("大事な回答"));
    EXPECT_EQ(rowCount(), 0);
    // Once the lock is gone, the same click succeeds with the boxes as they were left, so the user
    // can retry without typing anything again.
    ASSERT_TRUE(other.execute(QStringLiteral("ROLLBACK")));
    click("追加");
    expectNoMessage();
    EXPECT_EQ(rowCount(), 1);
}

TEST_F(KnowledgeWindowTest, AnEngineErrorIsAStopMessageAndTheListStays) {
    seed({{QStringLiteral("質問"), QStringLiteral("回答"), std::nullopt}});
    openWindow();
    // Puts a row into the list before the table disappears. A failed search must keep it, unlike a
    // search that succeeds without hits, which empties the list.
    search();
    auto other = rawConnection(settings_);
    ASSERT_TRUE(other.execute(QStringLiteral("DROP TABLE T_Kwib")));
    search({QStringLiteral("質問"), QString(), QString()});
    const auto messages = prompter_.takeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Stop);
    EXPECT_EQ(messages[0].title, QStringLiteral("Kwib"));
    // The engine's own error text, which names the missing table, goes into the informative part
    // of the message.
    EXPECT_TRUE(messages[0].informativeText.contains(QStringLiteral("T_Kwib")));
    EXPECT_EQ(rowCount(), 1);
    EXPECT_EQ(question()->toPlainText(), QStringLiteral("質問"));
}

TEST_F(KnowledgeWindowTest, AppendEntryRowSelectsTheNewLastRowAndLeavesTheBoxes) {
    seed({{QStringLiteral("一"), QStringLiteral("A"), std::nullopt}});
    openWindow();
    search();
    // Entry 42 was never stored, so the row is built from the argument alone. Selecting it from
    // code leaves the boxes as they are, where a user's click on a row would fill them.
    window_->appendEntryRow({42, QStringLiteral("外から"), QString(), QString()});
    EXPECT_EQ(numbers(), (QStringList{QStringLiteral("1"), QStringLiteral("42")}));
    EXPECT_EQ(selectedRow(), 1);
    EXPECT_EQ(question()->toPlainText(), QStringLiteral("一"));
}

TEST_F(KnowledgeWindowTest, CtrlMAsksForTheReportWindow) {
    openWindow();
    int requests = 0;
    QObject::connect(window_.get(), &knowledge::KnowledgeWindow::reportWindowRequested,
                     [&] { ++requests; });
    QTest::keyClick(keyWord(0), Qt::Key_M, Qt::ControlModifier);
    // The window only emits the signal and leaves opening the report window to whoever is
    // connected. The count also rules out the shortcut firing twice.
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(keyWord(0)->text(), QString());
}

TEST_F(KnowledgeWindowTest, CommandsWaitForARunningSearchAndTheWindowKeepsAnswering) {
    seed({{QStringLiteral("一"), QStringLiteral("A"), std::nullopt}});
    openWindow(10000);
    // Another program's lock keeps the search waiting, as a long search over a large store would.
    auto other = rawConnection(settings_);
    ASSERT_TRUE(other.execute(QStringLiteral("BEGIN EXCLUSIVE")));
    // A bare mouse click followed directly by the checks, with no waiting for the search to
    // finish, because the busy state is what is being examined. It has to be set before the click
    // returns.
    QTest::mouseClick(control<QPushButton>("検索"), Qt::LeftButton);
    ASSERT_TRUE(window_->isBusy());
    EXPECT_EQ(window_->cursor().shape(), Qt::BusyCursor);

    // The window still handles events; the editing commands are ignored meanwhile.
    question()->setPlainText(QStringLiteral("入力中"));
    QTest::mouseClick(control<QPushButton>("追加"), Qt::LeftButton);
    // The list is still empty, so a 削除 that was carried out would report the missing rows. The
    // absence of a message below shows it was ignored.
    QTest::mouseClick(control<QPushButton>("削除"), Qt::LeftButton);
    QTest::qWait(100);
    EXPECT_EQ(question()->toPlainText(), QStringLiteral("入力中"));
    expectNoMessage();

    ASSERT_TRUE(other.execute(QStringLiteral("ROLLBACK")));
    waitIdle();
    EXPECT_EQ(rowCount(), 1);
    // Counted after the search has finished, which also shows that the click was dropped and not
    // saved up for later.
    EXPECT_EQ(stored().size(), 1u) << "the ignored 追加 stored nothing";
    EXPECT_NE(window_->cursor().shape(), Qt::BusyCursor);
}

TEST_F(KnowledgeWindowTest, ASearchDuringTheIndexBuildWaitsForItThenLists) {
    seed({{QStringLiteral("ﾌﾟﾘﾝﾀｰ"), QStringLiteral("電源"), std::nullopt},
          {QStringLiteral("画面"), QStringLiteral("プリンター"), std::nullopt}});
    settings_ = storeSettingsIn(folder_.path(), 10000);
    // The window is put together by hand here because the lock has to come between two steps:
    // after the store is opened, but before the window that starts the index build exists.
    auto store = knowledge::KnowledgeStore::open(settings_);
    ASSERT_TRUE(store);
    // Another program's lock holds the build up, as reading a large store would.
    auto other = rawConnection(settings_);
    ASSERT_TRUE(other.execute(QStringLiteral("BEGIN EXCLUSIVE")));
    window_ = std::make_unique<knowledge::KnowledgeWindow>(std::move(store).value(), settings_,
                                                           prompter_, opener_);
    window_->showCentred();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    EXPECT_FALSE(window_->isBusy()) << "the build itself leaves the window free";

    // Typed in hiragana, it must find half-width katakana in the question of entry 1 and
    // full-width katakana in the answer of entry 2.
    keyWord(0)->setText(QStringLiteral("ぷりんたー"));
    QTest::mouseClick(control<QPushButton>("検索"), Qt::LeftButton);
    QTest::qWait(100);
    EXPECT_TRUE(window_->isBusy());
    EXPECT_EQ(window_->cursor().shape(), Qt::BusyCursor);
    EXPECT_EQ(rowCount(), 0);

    ASSERT_TRUE(other.execute(QStringLiteral("ROLLBACK")));
    // Releasing the lock lets the build finish first and then the search that waited for it, so
    // one wait covers both.
    waitIdle();
    expectNoMessage();
    EXPECT_EQ(numbers(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(question()->toPlainText(), QStringLiteral("ﾌﾟﾘﾝﾀｰ"));
}

TEST_F(KnowledgeWindowTest, TheWindowsOwnEditsAreFoundByTheNextSearch) {
    openWindow();
    question()->setPlainText(QStringLiteral("ﾊﾟｽﾜｰﾄﾞ"));
    click("追加");
    // The entry was added in half-width katakana and is searched for in full width, so the search
    // data must have been updated together with the store.
    search({QStringLiteral("パスワード"), QString(), QString()});
    EXPECT_EQ(numbers(), QStringList{QStringLiteral("1")});

    question()->setPlainText(QStringLiteral("メール"));
    click("書換");
    // The old text must be gone from the search data as well; if the rewrite only added the new
    // text, パスワード would still find entry 1.
    search({QStringLiteral("パスワード"), QString(), QString()});
    expectMessage(QStringLiteral("該当するＱ＆Ａはありません。"), MessageIcon::Exclamation);
    search({QStringLiteral("めーる"), QString(), QString()});
    EXPECT_EQ(numbers(), QStringList{QStringLiteral("1")});

    // An entry the report window stored through its own connection.
    auto other = knowledge::KnowledgeStore::connect(settings_);
    ASSERT_TRUE(other);
    auto added = other->addEntry(QStringLiteral("ﾒｰﾙ設定"), QString(), QString());
    ASSERT_TRUE(added);
    // Checked twice below: the row appears in the list at once, and a later search finds the entry
    // although it was stored through another connection.
    window_->appendStoredEntry(added.value());
    EXPECT_EQ(numbers(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    search({QStringLiteral("メール"), QString(), QString()});
    EXPECT_EQ(numbers(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
}

namespace {

// The texts a box shows marked.
QStringList marks(const QTextEdit* box) {
    QStringList texts;
    // Marks are extra selections laid over the document, not formatting within it. Qt separates
    // paragraphs in a selected text with U+2029, which becomes a line feed here so that
    // expectations can be written as ordinary strings.
    for (const QTextEdit::ExtraSelection& selection : box->extraSelections())
        texts << selection.cursor.selectedText().replace(QChar::ParagraphSeparator, u'\n');
    return texts;
}

} // namespace

TEST_F(KnowledgeWindowTest, TheChosenEntryMarksWhereEachKeywordMatchedUntilItIsEdited) {
    seed({{QStringLiteral("ﾌﾟﾘﾝﾀｰが印刷しない"), QStringLiteral("プリンターの電源を\r\n入れ直す"),
           std::nullopt},
          {QStringLiteral("㈱山田の請求書"), QStringLiteral("経理へ"), std::nullopt}});
    openWindow();
    // The keywords cover three kinds of match: kana written in another form, a % that spans any
    // text including a line break, and （株）, three characters that match the single ㈱.
    search({QStringLiteral("ぷりんたー"), QStringLiteral("電源%入れ"), QStringLiteral("（株）")});
    ASSERT_EQ(numbers(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    // The mark covers the text as written: ﾌﾟﾘﾝﾀｰ takes six characters where the keyword has five,
    // so lengths cannot be taken from the keyword.
    EXPECT_EQ(marks(question()), QStringList{QStringLiteral("ﾌﾟﾘﾝﾀｰ")});
    EXPECT_EQ(marks(answer()),
              (QStringList{QStringLiteral("プリンター"), QStringLiteral("電源を\n入れ")}));

    clickRow(1);
    EXPECT_EQ(marks(question()), QStringList{QStringLiteral("㈱")});
    EXPECT_TRUE(marks(answer()).isEmpty());

    // Typing takes the marks of that box away and changes nothing else: the text is what was
    // typed, and 書換 stores it.
    clickRow(0);
    question()->setFocus();
    // Moves the cursor to the end so that the typed character follows the existing text.
    question()->moveCursor(QTextCursor::End);
    QTest::keyClicks(question(), QStringLiteral("?"));
    EXPECT_TRUE(marks(question()).isEmpty());
    EXPECT_EQ(marks(answer()).size(), 2);
    EXPECT_EQ(question()->toPlainText(), QStringLiteral("ﾌﾟﾘﾝﾀｰが印刷しない?"));
    click("書換");
    expectNoMessage();
    EXPECT_EQ(stored()[0].質問, QStringLiteral("ﾌﾟﾘﾝﾀｰが印刷しない?"));
    // The answer went through the box, which knows only line feeds, and is stored with its CR LF
    // again.
    EXPECT_EQ(stored()[0].回答, QStringLiteral("プリンターの電源を\r\n入れ直す"));
}

TEST_F(KnowledgeWindowTest, AnExactSearchMarksOnlyTheExactMatches) {
    // Set before openWindow() so that the window starts out with this matching.
    matching_ = knowledge::SearchMatching::Exact;
    seed({{QStringLiteral("プリンターとﾌﾟﾘﾝﾀｰとPCとpc"), QStringLiteral("ＰＣ"), std::nullopt}});
    openWindow();
    search({QStringLiteral("プリンター"), QStringLiteral("pc"), QString()});
    ASSERT_EQ(numbers(), QStringList{QStringLiteral("1")});
    // Exact matching tells half-width from full-width characters, so ﾌﾟﾘﾝﾀｰ stays unmarked here
    // and ＰＣ in the answer below. It still ignores the case of Latin letters: pc marks PC as well.
    EXPECT_EQ(marks(question()), (QStringList{QStringLiteral("プリンター"), QStringLiteral("PC"),
                                              QStringLiteral("pc")}));
    EXPECT_TRUE(marks(answer()).isEmpty());
}
