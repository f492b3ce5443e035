/*
 * Works the report window through its controls and checks what the user would see: caption,
 * fields, attachment list, ticks and messages. Most tests write a settings file first, because
 * openWindow loads it. A click on a box packs a folder into TMP, asks for a file through prompter_
 * or copies the screen; what comes of it is listed, and the ticks follow the list. Messages and
 * file requests pile up in prompter_ until a test takes them, so expected ones are taken before a
 * later check that there are none.
 */
#include "ReportWindowFixture.h"

#include <QFileInfo>
#include <QProcess>

using namespace reportmailtest;
using platform::MessageIcon;

TEST_F(ReportWindowTest, LoadsTheSettingsFileIntoCaptionFieldsAndLists) {
    // Each bracketed heading owns the lines up to the next heading, so [RecipAddress] holds two
    // addresses and [MsgNoteText] three lines, the second of them empty.
    writeSettings({QStringLiteral("[MailSoft]"), QStringLiteral("WebMail smtp.example.jp 587"),
                   QStringLiteral("[RecipAddress]"), QStringLiteral("desk@example.jp"),
                   QStringLiteral("second@example.jp"), QStringLiteral("[CC]"),
                   QStringLiteral("copy@example.jp"), QStringLiteral("[MsgSubject]"),
                   QStringLiteral("　障害報告　"), QStringLiteral("[MsgNoteText]"),
                   QStringLiteral("一行目"), QString(), QStringLiteral("  三行目"),
                   QStringLiteral("[TEL]"), QStringLiteral("TEL 03-0000-0000")});
    openWindow();
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("トラブル対応Mail送信(WebMail)"));
    // The mail software decides which boxes can be used: WebMail allows 重要 and not 送信前確認, while
    // the default software in the tests below has it the other way round.
    EXPECT_TRUE(box("重要")->isEnabled());
    EXPECT_TRUE(box("開封")->isEnabled());
    EXPECT_FALSE(box("送信前確認")->isEnabled());
    auto* recipient = control<QComboBox>("宛先");
    EXPECT_EQ(recipient->currentText(), QStringLiteral("desk@example.jp"));
    ASSERT_EQ(recipient->count(), 2);
    EXPECT_EQ(recipient->itemText(1), QStringLiteral("second@example.jp"));
    // The copy address is offered in the list but not filled in, unlike the first recipient, which
    // is shown at once.
    EXPECT_EQ(control<QComboBox>("CC")->count(), 1);
    EXPECT_EQ(control<QComboBox>("CC")->currentText(), QString());
    // The full-width blanks around the subject are trimmed.
    EXPECT_EQ(control<QLineEdit>("件名")->text(), QStringLiteral("障害報告"));
    // The empty line survives as a line of the body, while the blanks that lead the third line are
    // dropped.
    EXPECT_EQ(control<QPlainTextEdit>("本文")->toPlainText(), QStringLiteral("一行目\n\n三行目"));
    EXPECT_EQ(control<QLabel>("TEL")->text(), QStringLiteral("TEL 03-0000-0000"));
    // With nothing attached the count is an empty text, not 0.
    EXPECT_EQ(count(), QString());
    EXPECT_EQ(window_->startFacts().ComputerName, QStringLiteral("desk-pc"));
    // 554 × 450 as laid out, wider only where a caption would be cut off at the right edge.
    EXPECT_EQ(window_->height(), 450);
    EXPECT_GE(window_->width(), 554);
    EXPECT_LE(window_->width(), 600);
    expectNoMessages();
}

TEST_F(ReportWindowTest, AMissingSettingsFileIsNamedAndTheDefaultsStand) {
    openWindow();
    const auto messages = prompter_.takeMessages();
    ASSERT_EQ(messages.size(), 1u);
    // A missing file is a warning and the window still opens; an empty file, as in the last test,
    // gives no message at all.
    EXPECT_EQ(messages[0].icon, MessageIcon::Exclamation);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("トラブル対応Mail送信.ini")));
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("トラブル対応Mail送信(MsOutLookExpress)"));
    EXPECT_FALSE(box("重要")->isEnabled());
    EXPECT_TRUE(box("送信前確認")->isEnabled());
    EXPECT_EQ(control<QComboBox>("宛先")->count(), 0);
    EXPECT_EQ(control<QLineEdit>("件名")->text(), QStringLiteral("トラブル対応Mail送信"));
}

TEST_F(ReportWindowTest, MasterDataIsPackedListedOnceAndStaysTicked) {
    // Even an empty settings file keeps the warning about a missing one away, which the check for
    // no messages at the end relies on.
    writeSettings({});
    writeBytes(QDir(folder("FIL")).filePath(QStringLiteral("得意先.csv")), "a,b\r\n");
    QDir(folder("FIL")).mkpath(QStringLiteral("下位"));
    writeBytes(QDir(folder("FIL")).filePath(QStringLiteral("下位/設定.ini")), "x=1\r\n");
    openWindow();
    clickBox("マスタデータ");
    const QString archive = QDir(folder("TMP")).filePath(QStringLiteral("マスタデータ.lzh"));
    ASSERT_TRUE(QFileInfo::exists(archive));
    EXPECT_EQ(listed(), QStringList{archive});
    EXPECT_EQ(window_->attachments().paths(), QStringList{archive}) << "the real path is attached";
    EXPECT_EQ(count(), QStringLiteral("1"));
    EXPECT_TRUE(box("マスタデータ")->isChecked());

    // The archive holds the folder's files and its sub-folder as another reader sees it (the
    // archiver's own tests check names and bytes); lhasa counts the folder entry as a file.
    auto membersListed = [&archive] {
        QProcess lhasa;
        // lhasa must be installed where the tests run: if it cannot start, waitForFinished returns
        // false and the check fails.
        lhasa.start(QStringLiteral("lhasa"), {QStringLiteral("l"), archive});
        EXPECT_TRUE(lhasa.waitForFinished());
        // simplified() turns each run of blanks and line breaks into one blank, so the total is
        // found however the columns are padded.
        return QString::fromUtf8(lhasa.readAllStandardOutput()).simplified();
    };
    // The three are 得意先.csv, the folder 下位 and 下位/設定.ini. 追加.csv makes four after the second
    // click, which shows that the archive was written again.
    EXPECT_TRUE(membersListed().contains(QStringLiteral("Total 3 files")))
        << membersListed().toStdString();

    // A click that would untick packs again, lists nothing new and leaves the box ticked.
    writeBytes(QDir(folder("FIL")).filePath(QStringLiteral("追加.csv")), "c\r\n");
    clickBox("マスタデータ");
    EXPECT_TRUE(box("マスタデータ")->isChecked());
    EXPECT_EQ(listed().size(), 1);
    EXPECT_TRUE(membersListed().contains(QStringLiteral("Total 4 files")))
        << membersListed().toStdString();
    expectNoMessages();
}

TEST_F(ReportWindowTest, AFailedPackIsReportedAndListsNothing) {
    writeSettings({});
    // TMP cannot be made where a file stands in its place.
    ASSERT_TRUE(QDir(folder("TMP")).removeRecursively());
    writeBytes(folder("TMP"), "not a folder");
    openWindow();
    clickBox("保存");
    const auto messages = prompter_.takeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Exclamation);
    EXPECT_EQ(messages[0].text, QStringLiteral("アーカイブを作成できませんでした。"));
    // The text says only that packing failed; the folder at fault is named in the informative
    // part.
    EXPECT_TRUE(messages[0].informativeText.contains(folder("TMP")));
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_FALSE(box("保存")->isChecked());
}

// A working folder given with --workdir, with none of the folders beside it.
TEST_F(ReportWindowTest, AFreshWorkingFolderMakesTmpAndNamesTheFoldersItLacks) {
    for (const char* name : {"TMP", "FIL", "HIS", "REP", "SAV"})
        ASSERT_TRUE(QDir(folder(name)).removeRecursively());
    ASSERT_TRUE(QDir(root_.path()).rename(QStringLiteral("EXE"), QStringLiteral("wd1")));
    // The messages below must name folders beside the working folder and not inside it, so for wd1
    // the missing FIL is the one next to wd1.
    QDir::setCurrent(folder("wd1"));
    openWindow();
    // Taking the warning here leaves exactly one message for each click in the loop.
    prompter_.takeMessages(); // no settings file in wd1

    const struct {
        const char* box;
        const char* folder;
        const char* purpose;
    } rows[] = {
        {"マスタデータ", "FIL", "「マスタ・データ」"},
        {"保存", "SAV", "「保存ファイル」"},
        {"履歴", "HIS", "「履歴フォルダ」"},
        {"帳票", "REP", "「帳票ファイル」"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.box);
        clickBox(row.box);
        const auto messages = prompter_.takeMessages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].icon, MessageIcon::Exclamation);
        EXPECT_TRUE(messages[0].text.contains(QStringLiteral("「") + folder(row.folder) +
                                              QStringLiteral("」がありません。")))
            << messages[0].text.toStdString();
        EXPECT_TRUE(messages[0].informativeText.startsWith(QString::fromUtf8(row.purpose)))
            << messages[0].informativeText.toStdString();
        EXPECT_TRUE(prompter_.takeFileRequests().empty()) << "no dialog in a folder elsewhere";
        EXPECT_TRUE(listed().isEmpty());
        EXPECT_FALSE(box(row.box)->isChecked());
        // A click refused for want of its source folder must not leave an empty TMP behind.
        EXPECT_FALSE(QFileInfo::exists(folder("TMP")));
    }

    // What the window writes goes to TMP, made when first needed: here the screen copy, which is
    // listed as the file written.
    screen_.picture = QImage(16, 16, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels.
    screen_.picture.fill(Qt::white);
    clickBox("画面");
    expectNoMessages();
    const QString copy = QDir(folder("TMP")).filePath(QStringLiteral("画面コピー_desk-pc.jpg"));
    EXPECT_TRUE(QFileInfo(copy).isFile());
    EXPECT_EQ(listed(), QStringList{copy});
    EXPECT_TRUE(box("画面")->isChecked());
}

TEST_F(ReportWindowTest, ChosenFilesAreListedAndTheTicksFollowTheList) {
    writeSettings({});
    const QString report = QDir(folder("REP")).filePath(QStringLiteral("日報.rep"));
    writeBytes(report, "report");
    openWindow();

    // The answer is queued before the click, because the dialog is asked for during it. The
    // callback moves the current folder to HIS, as a file dialog may do while the user browses,
    // and the window has to return to EXE.
    prompter_.chooseNext(report, [this] { QDir::setCurrent(folder("HIS")); });
    clickBox("帳票");
    const auto requests = prompter_.takeFileRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, QStringLiteral("ファイルを開く"));
    EXPECT_EQ(requests[0].initialFolder, folder("REP"));
    EXPECT_EQ(QDir::currentPath(), folder("EXE")) << "the dialog's folder is not kept";
    EXPECT_EQ(listed(), QStringList{report});
    EXPECT_TRUE(box("帳票")->isChecked());

    // The same file under その他 is found and ticks 帳票, not その他.
    prompter_.chooseNext(report);
    clickBox("その他");
    prompter_.takeFileRequests();
    // The path is already listed, so choosing it again adds no second row.
    EXPECT_EQ(listed().size(), 1);
    EXPECT_TRUE(box("帳票")->isChecked());
    EXPECT_FALSE(box("その他")->isChecked());

    // A cancelled 一時 dialog leaves 一時 unticked.
    prompter_.chooseNext(std::nullopt);
    clickBox("一時");
    prompter_.takeFileRequests();
    EXPECT_FALSE(box("一時")->isChecked());

    // The only file leaves the list, and both the tick of 帳票 and the count go with it.
    QTest::mouseClick(control<QPushButton>("削除"), Qt::LeftButton);
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_FALSE(box("帳票")->isChecked());
    EXPECT_EQ(count(), QString());
    expectNoMessages();
}

TEST_F(ReportWindowTest, HistoryPacksTheChosenFilesFolderUnderItsName) {
    writeSettings({});
    QDir(folder("HIS")).mkpath(QStringLiteral("DAY1"));
    const QString log = QDir(folder("HIS")).filePath(QStringLiteral("DAY1/err.log"));
    writeBytes(log, "error\r\n");
    openWindow();
    // One file is chosen, but the archive is named after the folder that holds it:
    // HIS/DAY1/err.log gives TMP/DAY1_履歴.lzh.
    prompter_.chooseNext(log);
    clickBox("履歴");
    prompter_.takeFileRequests();
    const QString archive = QDir(folder("TMP")).filePath(QStringLiteral("DAY1_履歴.lzh"));
    EXPECT_TRUE(QFileInfo::exists(archive));
    EXPECT_EQ(listed(), QStringList{archive});
    EXPECT_TRUE(box("履歴")->isChecked());
    expectNoMessages();
}

TEST_F(ReportWindowTest, AnEmptySettingsFileLeavesEveryDefault) {
    writeSettings({});
    openWindow();
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("トラブル対応Mail送信(MsOutLookExpress)"));
    EXPECT_FALSE(box("重要")->isEnabled());
    EXPECT_TRUE(box("開封")->isEnabled());
    EXPECT_TRUE(box("送信前確認")->isEnabled());
    auto* recipient = control<QComboBox>("宛先");
    // The address stands in the edit field alone, which works only because the box is editable;
    // without items a fixed list would show an empty text.
    EXPECT_EQ(recipient->currentText(), reportmail::defaultRecipientAddress());
    EXPECT_EQ(recipient->count(), 0) << "the default address is no item of the list";
    EXPECT_EQ(control<QLineEdit>("件名")->text(), QStringLiteral("トラブル対応Mail送信"));
    EXPECT_EQ(control<QPlainTextEdit>("本文")->toPlainText(), QString());
    EXPECT_EQ(control<QLabel>("TEL")->text(), reportmail::defaultContactLine());
    for (const char* name : {"画面", "マスタデータ", "履歴", "帳票", "一時", "保存", "その他"})
        EXPECT_FALSE(box(name)->isChecked()) << name;
    // A file without any heading is accepted silently, so defaults alone are no reason for a
    // warning.
    expectNoMessages();
}
