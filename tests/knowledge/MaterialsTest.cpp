/*
 * Drives the knowledge window's attachment list through its buttons, keys and mouse, and checks
 * three places where paths live: the rows of the materials widget, the working copy in the
 * selected entry's row, and the stored entry. Adding or deleting a material changes the widget and
 * the working copy together, while the store changes only through the rewrite or add button. The
 * tests begin by listing an entry and end by comparing these places or the messages shown. The
 * current directory is shared process state, so the fixture sets it before each test and puts it
 * back afterwards.
 */
#include "knowledge/MaterialsText.h"
#include "window/WindowFixture.h"

#include <QDir>

using namespace testsupport;
using platform::MessageIcon;

// Only the pair CR LF separates paths. An empty text gives an empty list, not a list with one
// empty path.
TEST(MaterialsText, SplitsAtEveryCrLfKeepingEmptyParts) {
    EXPECT_EQ(knowledge::splitMaterials(QString()), QStringList());
    EXPECT_EQ(knowledge::splitMaterials(QStringLiteral("/a.pdf\r\n/b.xls")),
              (QStringList{QStringLiteral("/a.pdf"), QStringLiteral("/b.xls")}));
    // The two adjacent CR LF pairs enclose an empty second part, and the lone LF stays inside the
    // third, so this text gives three parts, not four.
    EXPECT_EQ(knowledge::splitMaterials(QStringLiteral("/a\r\n\r\n/b\n/c")),
              (QStringList{QStringLiteral("/a"), QString(), QStringLiteral("/b\n/c")}));
}

namespace {

class MaterialsTest : public KnowledgeWindowTest {
protected:
    // One entry with the given stored materials, listed and selected.
    void openWithEntry(std::optional<QString> stored) {
        // The entry has to be seeded before the search, because the search is what brings it into
        // the list and selects it for the buttons under test.
        seed({{QStringLiteral("質問"), QStringLiteral("回答"), std::move(stored)}});
        openWindow();
        search();
    }
    QStringList listed() const {
        QStringList paths;
        for (int i = 0; i < materials()->topLevelItemCount(); ++i)
            paths << materials()->topLevelItem(i)->text(0);
        return paths;
    }
    // Column 3 of the first row holds the paths as one text joined by CR LF. Reading it shows
    // edits that have not reached the store, so it can differ from what stored() returns.
    QString workingCopy() const { return cell(0, 3); }
    void selectMaterial(int index) {
        materials()->setCurrentItem(materials()->topLevelItem(index));
    }
    // Picks `path` in the file dialog while the dialog moves the current directory elsewhere.
    void addMaterial(const std::optional<QString>& path) {
        // The answer is queued before the click because the click itself runs the file dialog. The
        // callback leaves the process in another folder, so the directory check at the end fails
        // unless the window restores it.
        prompter_.chooseNext(path, [this] { QDir::setCurrent(elsewhere_.path()); });
        click("追加資料");
        const auto requests = prompter_.takeFileRequests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].title, QStringLiteral("追加添付資料"));
        EXPECT_EQ(requests[0].initialFolder, QStringLiteral("/"));
        ASSERT_EQ(requests[0].filters.size(), 1u);
        EXPECT_EQ(requests[0].filters[0].patterns, QStringList{QStringLiteral("*.*")});
        EXPECT_FALSE(requests[0].mustExist) << "a typed name of a new file is accepted";
        EXPECT_EQ(QDir::currentPath(), startDirectory_.path());
    }

    // A known directory lets the tests compare both the restored path and the working directory
    // given to the opener with startDirectory_.
    void SetUp() override { QDir::setCurrent(startDirectory_.path()); }
    void TearDown() override { QDir::setCurrent(previous_); }

    // Initialised while the fixture is constructed, thus before SetUp changes the directory.
    // TearDown returns there before the two test folders are destroyed, so the process is not left
    // inside one of them.
    QString previous_ = QDir::currentPath();
    TestFolder startDirectory_, elsewhere_;
};

} // namespace

TEST_F(MaterialsTest, AddsRefusesDuplicatesAndCancelsWithTheDirectoryRestored) {
    openWithEntry(std::nullopt);
    addMaterial(QStringLiteral("/資料/手順書.pdf"));
    expectNoMessage();
    EXPECT_TRUE(materials()->isVisible());
    EXPECT_EQ(listed(), QStringList{QStringLiteral("/資料/手順書.pdf")});
    EXPECT_EQ(workingCopy(), QStringLiteral("/資料/手順書.pdf"));

    addMaterial(QStringLiteral("/資料/手順書.pdf"));
    expectMessage(QStringLiteral("添付資料はすでに追加されています。"), MessageIcon::Exclamation);
    // Duplicates are compared with case: .PDF differs from .pdf, so the path is accepted and
    // becomes the second part of the working copy.
    addMaterial(QStringLiteral("/資料/手順書.PDF"));
    expectNoMessage();
    EXPECT_EQ(workingCopy(), QStringLiteral("/資料/手順書.pdf\r\n/資料/手順書.PDF"));

    // An empty optional stands for a cancelled dialog. The window reports it and leaves both paths
    // and the visible list as they were.
    addMaterial(std::nullopt);
    expectMessage(QStringLiteral("添付資料追加はキャンセルされました。"), MessageIcon::Exclamation);
    EXPECT_EQ(listed().size(), 2);
    EXPECT_TRUE(materials()->isVisible());

    // A lone LF is enough for refusal, although splitting happens only at CR LF. The working copy
    // must still hold the two earlier paths.
    addMaterial(QStringLiteral("/資料/改行\nのある名前"));
    expectMessage(QStringLiteral("ファイル名に改行が含まれているため、添付資料に追加できません。"),
                  MessageIcon::Exclamation);
    EXPECT_EQ(workingCopy(), QStringLiteral("/資料/手順書.pdf\r\n/資料/手順書.PDF"));
}

TEST_F(MaterialsTest, ListShowsTheWorkingCopyAndDeleteWritesItBack) {
    openWithEntry(QStringLiteral("/a.pdf\r\n/b.xls"));
    click("添付資料");
    EXPECT_TRUE(materials()->isVisible());
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("/a.pdf"), QStringLiteral("/b.xls")}));

    selectMaterial(0);
    QTest::keyClick(materials(), Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(listed(), QStringList{QStringLiteral("/b.xls")});
    EXPECT_EQ(workingCopy(), QStringLiteral("/b.xls"));

    // After the first deletion /b.xls has moved up to index 0, so the same index now removes the
    // last path and leaves an empty working copy.
    selectMaterial(0);
    QTest::keyClick(materials(), Qt::Key_Delete);
    EXPECT_TRUE(materials()->isVisible()) << "the emptied list stays shown";
    EXPECT_EQ(workingCopy(), QString());
    QTest::keyClick(materials(), Qt::Key_Delete); // nothing left to remove

    // The button toggles: this click hides the emptied list. The next one would show it again, but
    // finds an empty working copy and gives the message instead.
    click("添付資料");
    EXPECT_FALSE(materials()->isVisible());
    click("添付資料");
    expectMessage(QStringLiteral("添付資料はありません。"), MessageIcon::Exclamation);
    EXPECT_FALSE(materials()->isVisible());
}

TEST_F(MaterialsTest, EmptyPartsOfTheWorkingCopyAreListed) {
    openWithEntry(QStringLiteral("/a\r\n\r\n/c"));
    click("添付資料");
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("/a"), QString(), QStringLiteral("/c")}));
}

TEST_F(MaterialsTest, NullMaterialsHaveNothingToShow) {
    openWithEntry(std::nullopt);
    click("添付資料");
    expectMessage(QStringLiteral("添付資料はありません。"), MessageIcon::Exclamation);
}

TEST_F(MaterialsTest, OnlyRewriteKeepsAddedMaterialsOverANewSearch) {
    openWithEntry(std::nullopt);
    // This path is in the working copy only. The search reloads the row from the store, where the
    // materials are still NULL, so the path is gone.
    addMaterial(QStringLiteral("/一時.txt"));
    search();
    click("添付資料");
    expectMessage(QStringLiteral("添付資料はありません。"), MessageIcon::Exclamation);

    // Here the rewrite stores the working copy before the search, so the reloaded row brings the
    // path back.
    addMaterial(QStringLiteral("/残す.txt"));
    click("書換");
    search();
    EXPECT_FALSE(materials()->isVisible()) << "a search hides the list";
    click("添付資料");
    EXPECT_EQ(listed(), QStringList{QStringLiteral("/残す.txt")});
    EXPECT_EQ(stored()[0].資料, QStringLiteral("/残す.txt"));
}

TEST_F(MaterialsTest, DoubleClickOpensTheSelectedFileInTheCurrentDirectory) {
    openWithEntry(QStringLiteral("/a.pdf\r\n/存在しない.doc"));
    click("添付資料");
    selectMaterial(1);
    // visualItemRect gives viewport coordinates, which is why the clicks go to the viewport and
    // not to the list widget itself.
    const QRect rect = materials()->visualItemRect(materials()->topLevelItem(1));
    // Item views take a double click as the second press on the item pressed before.
    QTest::mouseClick(materials()->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(materials()->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_EQ(opener_.opened.size(), 1u);
    // The path reaches the opener although no such file exists. The window does not check for it
    // and shows no message of its own.
    EXPECT_EQ(opener_.opened[0].path, QStringLiteral("/存在しない.doc"));
    EXPECT_EQ(opener_.opened[0].workingDirectory, startDirectory_.path());
    expectNoMessage();
}

// Two situations are told apart: with no rows at all the buttons give a message, while with rows
// but no selection they stay silent.
TEST_F(MaterialsTest, CommandsWithoutASelectedRowOrMaterialDoNothing) {
    openWindow();
    for (const char* button : {"添付資料", "追加資料"}) {
        SCOPED_TRACE(button);
        click(button);
        expectMessage(QStringLiteral("一覧表示明細がありません。"), MessageIcon::Exclamation);
    }
    seed({{QStringLiteral("質問"), QStringLiteral("回答"), QStringLiteral("/a")}});
    search();
    click("添付資料");
    // From here no row is selected. No file choice is queued for the add button, and the single
    // check after all the commands covers any message one of them might raise.
    list()->selectionModel()->clearSelection();
    click("追加資料");
    materials()->clearSelection();
    QTest::keyClick(materials(), Qt::Key_Delete);
    // The point is just inside the bottom right corner, far below the only item, so the double
    // click lands on empty space.
    QTest::mouseDClick(materials()->viewport(), Qt::LeftButton, {},
                       materials()->viewport()->rect().bottomRight() - QPoint(2, 2));
    click("添付資料");
    expectNoMessage();
    EXPECT_TRUE(opener_.opened.empty());
    EXPECT_EQ(workingCopy(), QStringLiteral("/a"));
}

// The new entry takes its materials from the selected row's unsaved working copy, not from that
// row's stored value.
TEST_F(MaterialsTest, AddingAnEntryCopiesTheSelectedRowsWorkingCopy) {
    openWithEntry(std::nullopt);
    addMaterial(QStringLiteral("/新規.pdf"));
    question()->setPlainText(QStringLiteral("新しい質問"));
    click("追加");
    const auto entries = stored();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].資料, QStringLiteral("/新規.pdf"));
    EXPECT_EQ(entries[0].資料, QString()) << "the first entry was never rewritten";
}
