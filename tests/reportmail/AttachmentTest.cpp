#include "reportmail/AttachmentCategories.h"
#include "reportmail/CategoryClick.h"

#include <gtest/gtest.h>

using namespace reportmail;

namespace {

// The program's own folder. The expected TMP, REP, HIS, FIL and SAV folders are its siblings, so
// "/srv/App/EXE" leads to "/srv/App/TMP".
const QString Start = QStringLiteral("/srv/App/EXE");

// Categories not named keep their default state, the same one an empty list gives, so comparing
// with this result fails on an extra tick as well as on a missing one.
CategoryTicks ticksOf(std::initializer_list<Category> categories) {
    CategoryTicks ticks;
    for (Category category : categories)
        ticks[category] = true;
    return ticks;
}

} // namespace

TEST(AttachmentList, ListsEachFileOnceAsTheFileSystemSpellsIt) {
    AttachmentList list;
    EXPECT_EQ(list.selectedIndex(), -1);
    list.add(QStringLiteral("/srv/App/REP/Day1.rep"));
    list.add(QStringLiteral("/srv/App/TMP/err.log"));
    EXPECT_EQ(list.selectedIndex(), 1);
    // The same file again only becomes the selected item.
    list.add(QStringLiteral("/srv/App/REP/Day1.rep"));
    EXPECT_EQ(list.selectedIndex(), 0);
    EXPECT_EQ(list.currentText(), QStringLiteral("/srv/App/REP/Day1.rep"));
    // Letter case tells files apart here: an upper-cased path is another file, not this one.
    list.add(QStringLiteral("/srv/App/REP/DAY1.REP"));
    EXPECT_EQ(
        list.items(),
        (std::vector<Attachment>{
            {QStringLiteral("/srv/App/REP/Day1.rep"), QStringLiteral("/srv/App/REP/Day1.rep")},
            {QStringLiteral("/srv/App/TMP/err.log"), QStringLiteral("/srv/App/TMP/err.log")},
            {QStringLiteral("/srv/App/REP/DAY1.REP"), QStringLiteral("/srv/App/REP/DAY1.REP")},
        }));
    EXPECT_EQ(list.selectedIndex(), 2);
    EXPECT_EQ(list.paths(), list.displayTexts());
}

TEST(AttachmentList, CountIsFormattedWithoutZero) {
    // Zero gives an empty text rather than "0".
    EXPECT_EQ(attachmentCountText(0), QString());
    EXPECT_EQ(attachmentCountText(1), QStringLiteral("1"));
    EXPECT_EQ(attachmentCountText(12), QStringLiteral("12"));
    EXPECT_EQ(attachmentCountText(105), QStringLiteral("105"));
}

TEST(AttachmentList, RemoveTakesTheItemShownAndSelectsTheFirst) {
    AttachmentList list;
    EXPECT_FALSE(list.remove(QString())); // empty list
    for (const char* path : {"/a/TMP/x.txt", "/a/REP/y.rep", "/a/z.txt"})
        list.add(QString::fromUtf8(path));
    list.select(-1);
    EXPECT_FALSE(list.remove(list.currentText())); // nothing selected
    EXPECT_EQ(list.size(), 3);
    EXPECT_FALSE(list.remove(QStringLiteral("/A/REP/Y.REP"))); // another file's name

    list.select(1);
    EXPECT_TRUE(list.remove(list.currentText()));
    EXPECT_EQ(list.displayTexts(),
              (QStringList{QStringLiteral("/a/TMP/x.txt"), QStringLiteral("/a/z.txt")}));
    EXPECT_EQ(list.selectedIndex(), 0);
    EXPECT_EQ(RefreshCategoryTicks(list).countText, QStringLiteral("2"));

    EXPECT_TRUE(list.remove(QStringLiteral("/a/z.txt")));
    EXPECT_TRUE(list.remove(QStringLiteral("/a/TMP/x.txt")));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.selectedIndex(), -1);
    EXPECT_EQ(RefreshCategoryTicks(list).countText, QString());
}

TEST(AttachmentCategories, CategoryOfAnItem) {
    // The rows also fix which rule wins. A known name beats the folder: "保存.LZH" counts as 保存 in
    // TMP and in SAV alike. A path holding both TMP and REP folders counts as 帳票. The name's mark
    // need not end the text, as the ".LZH.BAK" row shows.
    const std::pair<const char*, Category> rows[] = {
        {"/SRV/APP/TMP/画面コピー_PC1.JPG", Category::画面},
        {"/SRV/APP/TMP/画面コピー_.JPG", Category::画面},
        {"/SRV/APP/TMP/マスタデータ.LZH", Category::マスタデータ},
        {"/SRV/APP/TMP/DAY1_履歴.LZH", Category::履歴},
        {"/SRV/APP/TMP/保存.LZH", Category::保存},
        {"/SRV/APP/REP/DAY1.REP", Category::帳票},
        {"/SRV/APP/TMP/ERR.LOG", Category::一時},
        {"/SRV/APP/README.TXT", Category::その他},
        {"/HOME/USER/NOTE.TXT", Category::その他},
        // Files picked under その他 count for the folder they lie in.
        {"/SRV/APP/REP/SUB/PRINT.TXT", Category::帳票},
        {"/SRV/APP/TMP/SUB/DUMP.BIN", Category::一時},
        // The folder rules need the whole folder name between separators.
        {"/SRV/APP/TMPX/A.TXT", Category::その他},
        {"/SRV/APP/REPORT/A.TXT", Category::その他},
        {"/SRV/TMP/REP/A.TXT", Category::帳票},
        {"/SRV/APP/SAV/保存.LZH", Category::保存},
        {"/SRV/APP/TMP/DAY1_履歴.LZH.BAK", Category::履歴},
        {"/SRV/APP/EXE/画面コピー_PC1.JPG", Category::画面},
        // A path is judged by its upper case.
        {"/srv/app/rep/a.rep", Category::帳票},
    };
    for (const auto& [path, expected] : rows) {
        // Adds the path to a failure message, since the rows share one expectation line.
        SCOPED_TRACE(path);
        EXPECT_EQ(categoryOf(QString::fromUtf8(path)), expected);
    }
}

TEST(AttachmentCategories, RefreshTicksExactlyTheCategoriesListed) {
    AttachmentList list;
    EXPECT_EQ(RefreshCategoryTicks(list).ticks, CategoryTicks{});

    list.add(QStringLiteral("/srv/App/TMP/マスタデータ.lzh"));
    list.add(QStringLiteral("/srv/App/REP/a.rep"));
    list.add(QStringLiteral("/srv/App/REP/b.rep"));
    list.add(QStringLiteral("/home/u/other.txt"));
    CategoryRefresh refresh = RefreshCategoryTicks(list);
    EXPECT_EQ(refresh.ticks, ticksOf({Category::マスタデータ, Category::帳票, Category::その他}));
    EXPECT_EQ(refresh.countText, QStringLiteral("4"));

    // Removing one of two report files keeps 帳票; removing the only archive unticks its box.
    ASSERT_TRUE(list.remove(QStringLiteral("/srv/App/REP/a.rep")));
    ASSERT_TRUE(list.remove(QStringLiteral("/srv/App/TMP/マスタデータ.lzh")));
    refresh = RefreshCategoryTicks(list);
    EXPECT_EQ(refresh.ticks, ticksOf({Category::帳票, Category::その他}));
    EXPECT_EQ(refresh.countText, QStringLiteral("2"));
}

TEST(AttachmentCategories, ArchivesOfFixedFoldersGoToTheAbsoluteTmpFolder) {
    EXPECT_EQ(masterDataPack(Start), (PackJob{QStringLiteral("/srv/App/TMP/マスタデータ.lzh"),
                                              QStringLiteral("/srv/App/FIL")}));
    EXPECT_EQ(savePack(Start),
              (PackJob{QStringLiteral("/srv/App/TMP/保存.lzh"), QStringLiteral("/srv/App/SAV")}));
    // Resolved on the text: a trailing separator and "." parts change nothing, and no folder
    // has to exist.
    EXPECT_EQ(masterDataPack(QStringLiteral("/no/such/./App/EXE/")).archivePath,
              QStringLiteral("/no/such/App/TMP/マスタデータ.lzh"));
    EXPECT_EQ(savePack(QStringLiteral("/")).sourceFolder, QStringLiteral("/SAV"));

    AttachmentList list;
    list.add(masterDataPack(Start).archivePath);
    list.add(masterDataPack(Start).archivePath); // a second pack is listed once
    list.add(savePack(Start).archivePath);
    EXPECT_EQ(list.displayTexts(), (QStringList{QStringLiteral("/srv/App/TMP/マスタデータ.lzh"),
                                                QStringLiteral("/srv/App/TMP/保存.lzh")}));
    EXPECT_EQ(RefreshCategoryTicks(list).ticks, ticksOf({Category::マスタデータ, Category::保存}));
}

// The expected values follow one rule: find the first "/HIS", skip it and one more character, and
// take the text up to the next separator. "/HISTORY/" therefore loses its "T" as well and leaves
// "ORY". If no separator follows, the name of the folder holding the file is used. With no match
// the cut starts at the fifth character, so "/USERS/A/LOG.TXT" gives "RS", and "/ABC/D.TXT", whose
// fifth character is a separator, gives an empty name.
TEST(AttachmentCategories, HistoryArchiveName) {
    const std::pair<const char*, const char*> rows[] = {
        {"/SRV/APP/HIS/DAY1/ERR.LOG", "DAY1"},
        {"/SRV/APP/HIS/DAY1/PART2/ERR.LOG", "DAY1"},
        {"/SRV/APP/HIS/2024年3月/ERR.LOG", "2024年3月"},
        // Directly in the matched folder: the folder holding the file.
        {"/SRV/APP/HIS/ERR.LOG", "HIS"},
        // "/HIS" matches the start of a longer folder name too, and the cut follows it.
        {"/SRV/APP/HISTORY/A.LOG", "ORY"},
        {"/SRV/APP/HISTORY.LOG", "APP"},
        {"/SRV/HIS/X/HIS/Y/Z.LOG", "X"},
        // Without "/HIS" the name is cut from the fifth character.
        {"/USERS/A/LOG.TXT", "RS"},
        {"/HOME/USER/LOG.TXT", "E"},
        {"/ABC/D.TXT", ""},
    };
    for (const auto& [path, expected] : rows) {
        SCOPED_TRACE(path);
        EXPECT_EQ(historyArchiveName(QString::fromUtf8(path)), QString::fromUtf8(expected));
    }
}

TEST(AttachmentCategories, HistoryPackKeepsTheRealFolderOfTheChosenFile) {
    // The two results come from different levels: the archive is named after the first folder
    // below HIS, in upper case, while the folder packed is the one holding the file, in its real
    // case.
    auto pack = historyPack(Start, QStringLiteral("/srv/App/HIS/Day1/Part2/err.log"));
    // Stops the test on failure, because value() below needs a result; the error text is read only
    // in that case.
    ASSERT_TRUE(pack) << pack.error().message.toStdString();
    EXPECT_EQ(pack.value(), (PackJob{QStringLiteral("/srv/App/TMP/DAY1_履歴.lzh"),
                                     QStringLiteral("/srv/App/HIS/Day1/Part2")}));

    pack = historyPack(Start, QStringLiteral("/srv/App/HIS/err.log"));
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack.value(), (PackJob{QStringLiteral("/srv/App/TMP/HIS_履歴.lzh"),
                                     QStringLiteral("/srv/App/HIS")}));

    // A relative answer is taken against the program's folder.
    pack = historyPack(Start, QStringLiteral("../HIS/day2/a.log"));
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->sourceFolder, QStringLiteral("/srv/App/HIS/day2"));
    EXPECT_EQ(pack->archivePath, QStringLiteral("/srv/App/TMP/DAY2_履歴.lzh"));

    AttachmentList list;
    list.add(pack->archivePath);
    EXPECT_EQ(RefreshCategoryTicks(list).ticks, ticksOf({Category::履歴}));

    // A file in the root folder would pack the whole file system.
    EXPECT_FALSE(historyPack(Start, QStringLiteral("/err.log")));
}

TEST(AttachmentCategories, OpenFileDialogsStartInTheCategoryFolder) {
    const auto 帳票 = openFileRequest(Category::帳票, Start);
    // The request is optional and is dereferenced below, so the test must stop here if it is
    // empty.
    ASSERT_TRUE(帳票);
    EXPECT_EQ(帳票->title, QStringLiteral("ファイルを開く"));
    EXPECT_EQ(帳票->initialFolder, QStringLiteral("/srv/App/REP"));
    EXPECT_TRUE(帳票->mustExist);
    // Filters are counted from 0, so the dialog opens showing the report files and not all files.
    EXPECT_EQ(帳票->selectedFilter, 0);
    ASSERT_EQ(帳票->filters.size(), 2u);
    EXPECT_EQ(帳票->filters[0].description, QStringLiteral("印刷ファイル(*.REP)"));
    EXPECT_EQ(帳票->filters[0].patterns, QStringList{QStringLiteral("*.rep")});
    EXPECT_EQ(帳票->filters[1].description, QStringLiteral("すべてのファイル(*.*)"));
    EXPECT_EQ(帳票->filters[1].patterns, QStringList{QStringLiteral("*.*")});

    // These categories offer only the filter for all files. その他 starts one level above the
    // program's folder, not in a sibling of it.
    const std::pair<Category, const char*> folders[] = {
        {Category::履歴, "/srv/App/HIS"},
        {Category::一時, "/srv/App/TMP"},
        {Category::その他, "/srv/App"},
    };
    for (const auto& [category, folder] : folders) {
        const auto request = openFileRequest(category, Start);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->title, QStringLiteral("ファイルを開く"));
        EXPECT_EQ(request->initialFolder, QString::fromUtf8(folder));
        EXPECT_TRUE(request->mustExist);
        ASSERT_EQ(request->filters.size(), 1u);
        EXPECT_EQ(request->filters[0].description, QStringLiteral("すべてのファイル(*.*)"));
        EXPECT_EQ(request->filters[0].patterns, QStringList{QStringLiteral("*.*")});
    }
    // These categories have no file to choose, so no request is returned and a caller must test
    // the result before using it.
    for (Category category : {Category::画面, Category::マスタデータ, Category::保存})
        EXPECT_FALSE(openFileRequest(category, Start));
}

TEST(CategoryClick, UntickingClickRepeatsTheActionAndSyncSilencesClicks) {
    CategorySync sync;
    // The second argument is the state of the box after the click. Ticking it performs the action
    // and needs no correction.
    CategoryClick click = categoryClick(sync, true);
    EXPECT_TRUE(click.perform);
    EXPECT_FALSE(click.retick);
    // The click has just cleared the box, but the category still counts as chosen: the action runs
    // again and the tick has to be put back.
    click = categoryClick(sync, false);
    EXPECT_TRUE(click.perform);
    EXPECT_TRUE(click.retick);
    {
        // While the hold lives, state changes made by the program are not taken for clicks. The
        // hold ends with the block, which the check after it confirms.
        CategorySync::Hold hold(sync);
        EXPECT_TRUE(sync.isOn());
        click = categoryClick(sync, false);
        EXPECT_FALSE(click.perform);
        EXPECT_FALSE(click.retick);
    }
    EXPECT_FALSE(sync.isOn());
}
