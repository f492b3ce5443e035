/*
 * Follows the screen copy category from the naming of its file to the finished attachment, with a
 * fake screen that hands out whatever picture a test has put into it. A click on 画面 starts the
 * copy, which ends later in the event loop; the picture then lies as a JPEG in TMP and on the
 * clipboard, and its path stands in the attachment list. Failures to capture and to save are told
 * apart by their messages, and clicks on another category are ignored while a copy is under way.
 */
#include "ReportWindowFixture.h"

#include <QFileInfo>
#include <QImageReader>

using namespace reportmailtest;

// Only the last part of the start folder gives way to TMP: /EXEC/EXE becomes /EXEC/TMP, with the
// EXE inside EXEC left alone, and /home/u/wd1 becomes /home/u/TMP. An empty computer name leaves
// the underscore standing before the suffix.
TEST(ScreenCopyItem, NamesTheFileInTmpWhateverTheProgramsFolderIsCalled) {
    struct Case {
        QString start, computer, file;
    } cases[] = {
        {QStringLiteral("/app/EXE"), QStringLiteral("PC1"),
         QStringLiteral("/app/TMP/画面コピー_PC1.jpg")},
        {QStringLiteral("/app/exe"), QString(), QStringLiteral("/app/TMP/画面コピー_.jpg")},
        {QStringLiteral("/EXEC/EXE"), QStringLiteral("PC1"),
         QStringLiteral("/EXEC/TMP/画面コピー_PC1.jpg")},
        {QStringLiteral("/home/u/wd1"), QStringLiteral("vm"),
         QStringLiteral("/home/u/TMP/画面コピー_vm.jpg")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start.toStdString());
        EXPECT_EQ(reportmail::screenCopyFile(c.start, c.computer), c.file);
    }
}

TEST_F(ReportWindowTest, ScreenCopyWritesTheJpegListsItAndComesBack) {
    writeSettings({});
    screen_.picture = QImage(320, 200, QImage::Format_RGB32);
    screen_.picture.fill(QColor(0, 128, 255));
    openWindow();
    clickBox("画面");
    const QString file = QDir(folder("TMP")).filePath(QStringLiteral("画面コピー_desk-pc.jpg"));
    ASSERT_TRUE(QFileInfo::exists(file));
    QImageReader reader(file);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage written = reader.read();
    EXPECT_EQ(written.size(), QSize(320, 200));
    // The picture is one flat colour, so the middle pixel stands for the whole, within the small
    // error JPEG brings.
    const QColor centre = written.pixelColor(160, 100);
    EXPECT_NEAR(centre.blue(), 255, 8);
    EXPECT_NEAR(centre.green(), 128, 8);
    // Exact equality shows that the clipboard received the captured picture, not one read back
    // from the lossy file.
    EXPECT_EQ(clipboard_.held, screen_.picture);
    EXPECT_EQ(listed(), QStringList{file});
    // The combo box and the attachments behind it must agree, so both are checked.
    EXPECT_EQ(window_->attachments().paths(), QStringList{file});
    EXPECT_TRUE(box("画面")->isChecked());
    EXPECT_FALSE(window_->isMinimized());

    // Clicked again: a new copy over the old file, still listed once, still ticked.
    screen_.picture.fill(QColor(255, 0, 0));
    // A plain check box would lose its tick on this second click; here the click means another
    // copy.
    clickBox("画面");
    EXPECT_EQ(screen_.captures, 2);
    // The first copy had no red at all, so a value near 255 shows that the file was overwritten.
    EXPECT_NEAR(QImage(file).pixelColor(160, 100).red(), 255, 8);
    EXPECT_EQ(listed().size(), 1);
    EXPECT_TRUE(box("画面")->isChecked());
    expectNoMessages();
}

TEST_F(ReportWindowTest, AFailedScreenCopyWarnsAndListsNothing) {
    writeSettings({});
    openWindow();
    clickBox("画面"); // no picture to take
    auto messages = prompter_.takeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("画面をコピーできませんでした。"));

    // With a picture to take, the capture now succeeds and the failure can only come from saving,
    // which has its own message.
    screen_.picture = QImage(16, 16, QImage::Format_RGB32);
    screen_.picture.fill(Qt::white);
    // Where TMP cannot be made (a file stands in its place), nothing can be saved.
    ASSERT_TRUE(QDir(folder("TMP")).removeRecursively());
    writeBytes(folder("TMP"), "not a folder");
    clickBox("画面");
    messages = prompter_.takeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("画面コピーを保存できませんでした。"));
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_FALSE(box("画面")->isChecked());
    EXPECT_FALSE(window_->isMinimized());
}

TEST_F(ReportWindowTest, CategoryClicksWhileCollectingAreIgnored) {
    writeSettings({});
    screen_.picture = QImage(16, 16, QImage::Format_RGB32);
    screen_.picture.fill(Qt::white);
    openWindow();
    // Clicks directly instead of through clickBox, which would wait until the collecting is over
    // and leave nothing to interrupt.
    QTest::mouseClick(box("画面"), Qt::LeftButton, {}, QPoint(4, box("画面")->height() / 2));
    ASSERT_TRUE(window_->isCollecting());
    // No dialog may open meanwhile: the scripted prompter fails the test if one does.
    QTest::mouseClick(box("帳票"), Qt::LeftButton, {}, QPoint(4, box("帳票")->height() / 2));
    EXPECT_FALSE(box("帳票")->isChecked());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->isCollecting(); }, 5000));
    // The one entry is the screen copy, which finished undisturbed by the ignored click.
    EXPECT_EQ(listed().size(), 1);
    expectNoMessages();
}
