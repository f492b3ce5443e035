#pragma once

#include "platform/system/Prompter.h"
#include "platform/system/Result.h"
#include "reportmail/AttachmentList.h"

#include <QString>
#include <array>
#include <optional>

namespace reportmail {

// The seven category boxes of the report window, in the order they are unticked.
enum class Category { 画面, マスタデータ, 履歴, 帳票, 一時, 保存, その他 };
inline constexpr std::array<Category, 7> AllCategories = {
    Category::画面, Category::マスタデータ, Category::履歴,   Category::帳票,
    Category::一時, Category::保存,         Category::その他,
};

// The category a file counts for, judged on the upper case of its path: the first rule that
// holds.
//   "/画面コピー" → 画面; "/マスタデータ.LZH" → マスタデータ; "_履歴.LZH" → 履歴;
//   "/REP/" → 帳票; "/TMP/" (and not "/保存.LZH") → 一時; "/保存.LZH" → 保存; else その他.
// A file picked under その他 therefore ticks 帳票 or 一時 when it lies in REP or TMP.
Category categoryOf(const QString& path);

struct CategoryTicks {
    std::array<bool, AllCategories.size()> ticked{};

    bool operator[](Category category) const { return ticked[static_cast<size_t>(category)]; }
    bool& operator[](Category category) { return ticked[static_cast<size_t>(category)]; }
    bool operator==(const CategoryTicks&) const = default;
};

// What `RefreshCategoryTicks` sets: a box is ticked exactly when the list holds an item of its
// category, and `添付数` shows the count.
struct CategoryRefresh {
    CategoryTicks ticks;
    QString countText;
};
CategoryRefresh RefreshCategoryTicks(const AttachmentList& list);

// An archive to make: every file of `sourceFolder` and its sub-folders packed into
// `archivePath`. Both are real paths; the list shows the archive in upper case.
struct PackJob {
    QString archivePath;
    QString sourceFolder;

    bool operator==(const PackJob&) const = default;
};

// The archives land in the absolute TMP folder beside the program's folder.
PackJob masterDataPack(const QString& startDirectory); // FIL → マスタデータ.lzh
PackJob savePack(const QString& startDirectory);       // SAV → 保存.lzh

// The name S that the history archive S + "_履歴.lzh" is given for a file chosen in the 履歴
// dialog, from the file's absolute upper-cased path U: the text that follows the first "/HIS"
// and one more character, up to the next "/" (the history sub-folder in the usual layout, so
// /APP/HIS/DAY1/PART2/ERR.LOG gives DAY1). When no "/" follows, the file lies directly in the
// folder that was matched, and S is the name of the folder that holds it. A path without "/HIS"
// is cut the same way from its fifth character on.
QString historyArchiveName(const QString& upperCasedPath);

// The history archive for a chosen file: S + "_履歴.lzh" in TMP, packing the folder that holds
// the file. Fails for a file in the root folder, which would pack the whole file system.
platform::Result<PackJob> historyPack(const QString& startDirectory, const QString& chosenFile);

// The screen copy's file, "画面コピー_" + computer name + ".jpg" in TMP: the file written and the
// item listed, whatever the program's folder is called.
QString screenCopyFile(const QString& startDirectory, const QString& computerName);

// A folder that a category reads (FIL, SAV, HIS, REP) and that is not there: which folder it is
// and what it is for, told instead of packing nothing or opening a dialog somewhere else.
struct MissingFolder {
    QString text;
    QString informativeText;
};
std::optional<MissingFolder> missingSourceFolder(Category category, const QString& startDirectory);

// The open-file dialog of 履歴, 帳票, 一時 or その他 (the categories that pick a file), its
// folder taken against the program's folder; nothing for the categories that pick no file.
std::optional<platform::OpenFileRequest> openFileRequest(Category category,
                                                         const QString& startDirectory);

} // namespace reportmail
