/*
 * Clicks the button that stores the selected body text as a knowledge entry, then checks both
 * ends: the rows collected in appended_ and the rows read back from the store with SQL. SetUp
 * prepares the store and the settings file, and each test opens the window itself, so it can still
 * change either beforehand. Storing may outlast the click, so clickAdd waits for it to end before
 * the results are read.
 */
#include "ReportWindowFixture.h"
#include "platform/store/SqlDatabase.h"

#include <QTextCursor>

using namespace reportmailtest;
using platform::MessageIcon;

namespace {

class EntryFromBodyTest : public ReportWindowTest {
protected:
    void SetUp() override {
        ReportWindowTest::SetUp();
        ASSERT_TRUE(knowledge::KnowledgeStore::open(storeSettings_));
        // The note text becomes a body of 19 + 1 + 5 + 1 + 2 = 28 characters, a line break
        // counting as one. The positions used in the tests depend on exactly this text.
        writeSettings({QStringLiteral("[MsgNoteText]"), QStringLiteral("Printer won't start"),
                       QStringLiteral("二行目の文"), QStringLiteral("最後")});
    }
    // Selects `length` characters of the body from `start`, as the user would with the mouse.
    void selectBody(int start, int length) {
        auto* body = control<QPlainTextEdit>("本文");
        QTextCursor cursor = body->textCursor();
        // The first call drops an earlier selection and sets the anchor, the second moves the
        // cursor alone. A length of 0 therefore leaves nothing selected.
        cursor.setPosition(start);
        cursor.setPosition(start + length, QTextCursor::KeepAnchor);
        // textCursor() returned a copy, so the selection shows in the body only once it is set
        // back.
        body->setTextCursor(cursor);
    }
    void clickAdd() {
        QTest::mouseClick(control<QPushButton>("Kwib追加"), Qt::LeftButton);
        // A timeout after 20 seconds ends only this helper; the calling test goes on to its own
        // checks.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->isStoringEntry(); }, 20000));
    }
    // Reads the table through a connection of its own, not through the window. The order by 連番
    // puts the newest entry last.
    std::vector<knowledge::Entry> stored() {
        platform::SqlDatabase::OpenOptions options{storeSettings_.path(), storeSettings_.password};
        auto db = platform::SqlDatabase::open(options);
        EXPECT_TRUE(db);
        std::vector<knowledge::Entry> entries;
        EXPECT_TRUE(db->query(
            QStringLiteral("SELECT * FROM T_Kwib ORDER BY 連番"), {},
            [&](const platform::SqlRow& row) { entries.push_back(knowledge::entryFromRow(row)); }));
        return entries;
    }
};

} // namespace

TEST_F(EntryFromBodyTest, StoresTheSelectionAsAQuestionAndAppendsItsRow) {
    openWindow();
    const QString body = control<QPlainTextEdit>("本文")->toPlainText();
    // "across lines" starts at 8, after "Printer ", and takes 11 + 1 + 5 = 17 characters. The
    // single line break of the body is stored as CR LF.
    struct Case {
        const char* name;
        int start, length;
        QString question;
    } cases[] = {
        {"from the first character", 0, 7, QStringLiteral("Printer")},
        {"with an apostrophe", 0, 19, QStringLiteral("Printer won't start")},
        {"across lines", 8, 17, QStringLiteral("won't start\r\n二行目の文")},
        {"to the last character", static_cast<int>(body.size()) - 2, 2, QStringLiteral("最後")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        selectBody(c.start, c.length);
        clickAdd();
        ASSERT_FALSE(appended_.empty());
        // Entries pile up from case to case in one window, so the latest is the last in both
        // lists.
        const knowledge::Entry& row = appended_.back();
        EXPECT_EQ(row.質問, c.question);
        const auto entries = stored();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back(), row) << "the appended row is the stored entry";
        EXPECT_EQ(row.回答, QString());
        EXPECT_EQ(row.資料, QString());
    }
    // The body and its selection stay as they were.
    EXPECT_EQ(control<QPlainTextEdit>("本文")->toPlainText(), body);
    EXPECT_TRUE(control<QPlainTextEdit>("本文")->textCursor().hasSelection());
    expectNoMessages();
}

TEST_F(EntryFromBodyTest, TwoClicksStoreTwoEntriesInOrder) {
    openWindow();
    selectBody(0, 7);
    // This click is not waited for, so the second may come while the first entry is still being
    // stored. Neither may be lost, and the earlier one keeps the smaller 連番.
    QTest::mouseClick(control<QPushButton>("Kwib追加"), Qt::LeftButton);
    clickAdd();
    ASSERT_EQ(appended_.size(), 2u);
    EXPECT_LT(appended_[0].連番, appended_[1].連番);
    EXPECT_EQ(stored().size(), 2u);
}

TEST_F(EntryFromBodyTest, NothingSelectedIsAWarningTitledWithTheCaption) {
    openWindow();
    selectBody(3, 0);
    clickAdd();
    const auto messages = prompter_.takeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("質問内容が本文中で選択されていません。"));
    EXPECT_EQ(messages[0].title, window_->windowTitle());
    EXPECT_EQ(messages[0].icon, MessageIcon::Exclamation);
    EXPECT_TRUE(stored().empty());
    EXPECT_TRUE(appended_.empty());
}

TEST_F(EntryFromBodyTest, StoresEvenWhenTheKnowledgeWindowIsClosed) {
    knowledgeOpen_ = false;
    openWindow();
    selectBody(0, 7);
    clickAdd();
    EXPECT_EQ(stored().size(), 1u);
    expectNoMessages();
}

TEST_F(EntryFromBodyTest, AMissingKnowledgeBaseIsAStopMessage) {
    // SetUp left a store file, so it has to go before the window opens. The failed click must not
    // bring it back.
    ASSERT_TRUE(QFile::remove(storeSettings_.path()));
    openWindow();
    selectBody(0, 7);
    clickAdd();
    const auto messages = prompter_.takeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Stop);
    EXPECT_TRUE(messages[0].informativeText.contains(QStringLiteral("Kwib.mdb")));
    EXPECT_FALSE(QFileInfo::exists(storeSettings_.path())) << "nothing is created";
    EXPECT_TRUE(appended_.empty());
}
