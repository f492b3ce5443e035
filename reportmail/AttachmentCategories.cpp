#include "reportmail/AttachmentCategories.h"

#include "reportmail/StartFacts.h"

#include <QDir>
#include <QFileInfo>

namespace reportmail {

namespace {

// The marks are compared with upper-cased text, so one with Latin letters must be upper case as
// well: ".lzh" becomes ".LZH".
const QString ScreenCopyMark = QStringLiteral("/画面コピー");
const QString MasterDataArchiveMark = QStringLiteral("/マスタデータ.lzh").toUpper();
const QString HistoryArchiveMark = QStringLiteral("_履歴.lzh").toUpper();
const QString SaveArchiveMark = QStringLiteral("/保存.lzh").toUpper();
const QString ReportFolderMark = QStringLiteral("/REP/");
const QString TemporaryFolderMark = QStringLiteral("/TMP/");

QString tmpFile(const QString& startDirectory, const QString& name) {
    return siblingFolder(startDirectory, QStringLiteral("TMP")) + QLatin1Char('/') + name;
}

platform::FileFilter allFiles() {
    return {QStringLiteral("すべてのファイル(*.*)"), {QStringLiteral("*.*")}};
}

} // namespace

Category categoryOf(const QString& path) {
    const QString u = path.toUpper();
    if (u.contains(ScreenCopyMark))
        return Category::画面;
    if (u.contains(MasterDataArchiveMark))
        return Category::マスタデータ;
    if (u.contains(HistoryArchiveMark))
        return Category::履歴;
    if (u.contains(ReportFolderMark))
        return Category::帳票;
    if (u.contains(TemporaryFolderMark) && !u.contains(SaveArchiveMark))
        return Category::一時;
    if (u.contains(SaveArchiveMark))
        return Category::保存;
    return Category::その他;
}

CategoryRefresh RefreshCategoryTicks(const AttachmentList& list) {
    CategoryRefresh refresh;
    for (const Attachment& item : list.items())
        refresh.ticks[categoryOf(item.path)] = true;
    refresh.countText = attachmentCountText(list.size());
    return refresh;
}

PackJob masterDataPack(const QString& startDirectory) {
    return {tmpFile(startDirectory, QStringLiteral("マスタデータ.lzh")),
            siblingFolder(startDirectory, QStringLiteral("FIL"))};
}

PackJob savePack(const QString& startDirectory) {
    return {tmpFile(startDirectory, QStringLiteral("保存.lzh")),
            siblingFolder(startDirectory, QStringLiteral("SAV"))};
}

// Expects an upper-cased path with "/" separators. "/APP/HIS/K01/A.DAT" matches at index 4, so
// start is 9, the next "/" is at 12 and the name is "K01".
QString historyArchiveName(const QString& upperCasedPath) {
    const QString& u = upperCasedPath;
    // Counting from 1, S starts at the position of the first "/HIS" plus 5 (just past "/HIS/"),
    // or at position 5 when the path holds no "/HIS".
    const qsizetype matched = u.indexOf(QStringLiteral("/HIS"));
    const qsizetype start = (matched < 0 ? 0 : matched + 1) + 4;
    if (start > u.size())
        return {};
    const qsizetype end = u.indexOf(QLatin1Char('/'), start);
    if (end >= 0)
        return u.mid(start, end - start);
    // Nothing below the matched folder: the file's own folder names the archive.
    const qsizetype lastSeparator = u.lastIndexOf(QLatin1Char('/'));
    // Also keeps lastSeparator - 1 from being -1, which lastIndexOf() would take as the end of the
    // string.
    if (lastSeparator <= 0)
        return {};
    // For "/APP/HIS/A.DAT" the last "/" is at 8 and the one before it at 4, so the name is "HIS".
    const qsizetype folderStart = u.lastIndexOf(QLatin1Char('/'), lastSeparator - 1) + 1;
    return u.mid(folderStart, lastSeparator - folderStart);
}

platform::Result<PackJob> historyPack(const QString& startDirectory, const QString& chosenFile) {
    const QString absolute = absolutePathName(startDirectory, chosenFile);
    const qsizetype lastSeparator = absolute.lastIndexOf(QLatin1Char('/'));
    if (lastSeparator <= 0)
        return platform::Error{
            1, QStringLiteral("「%1」はルート フォルダーにあるため、履歴フォルダとして"
                              "まとめられません。")
                   .arg(absolute)};
    // Only the name uses the upper-cased path; the folder to pack keeps its own case, as a
    // case-sensitive file system needs.
    const QString name = historyArchiveName(absolute.toUpper());
    return PackJob{tmpFile(startDirectory, name + QStringLiteral("_履歴.lzh")),
                   absolute.left(lastSeparator)};
}

QString screenCopyFile(const QString& startDirectory, const QString& computerName) {
    return tmpFile(startDirectory,
                   QStringLiteral("画面コピー_") + computerName + QStringLiteral(".jpg"));
}

std::optional<MissingFolder> missingSourceFolder(Category category, const QString& startDirectory) {
    // The folder each category reads, what the box says is missing and what the folder is for.
    struct Source {
        Category category;
        const char16_t* folder;
        const char16_t* text;
        const char16_t* purpose;
    };
    static constexpr Source sources[] = {
        {Category::マスタデータ, u"FIL", u"マスタ・データのフォルダ「%1」がありません。",
         u"「マスタ・データ」は、作業フォルダ「%2」と同じ場所にある FIL フォルダの中身をまとめて"
         u"添付します。"},
        {Category::保存, u"SAV", u"保存ファイルのフォルダ「%1」がありません。",
         u"「保存ファイル」は、作業フォルダ「%2」と同じ場所にある SAV フォルダの中身をまとめて"
         u"添付します。"},
        {Category::履歴, u"HIS", u"履歴のフォルダ「%1」がありません。",
         u"「履歴フォルダ」は、作業フォルダ「%2」と同じ場所にある HIS フォルダから選んだ履歴の"
         u"フォルダをまとめて添付します。"},
        {Category::帳票, u"REP", u"帳票ファイルのフォルダ「%1」がありません。",
         u"「帳票ファイル」は、作業フォルダ「%2」と同じ場所にある REP フォルダから選んだ帳票"
         u"ファイルを添付します。"},
    };
    for (const Source& source : sources) {
        if (source.category != category)
            continue;
        const QString folder = siblingFolder(startDirectory, QString::fromUtf16(source.folder));
        if (QFileInfo(folder).isDir())
            return std::nullopt;
        return MissingFolder{
            QString::fromUtf16(source.text).arg(QDir::toNativeSeparators(folder)),
            QString::fromUtf16(source.purpose).arg(QDir::toNativeSeparators(startDirectory))};
    }
    return std::nullopt; // 画面, 一時 and その他 read no folder of their own
}

std::optional<platform::OpenFileRequest> openFileRequest(Category category,
                                                         const QString& startDirectory) {
    platform::OpenFileRequest request;
    request.title = QStringLiteral("ファイルを開く");
    request.mustExist = true;
    request.selectedFilter = 0;
    switch (category) {
    case Category::履歴:
        request.initialFolder = siblingFolder(startDirectory, QStringLiteral("HIS"));
        request.filters = {allFiles()};
        break;
    case Category::帳票:
        request.initialFolder = siblingFolder(startDirectory, QStringLiteral("REP"));
        request.filters = {{QStringLiteral("印刷ファイル(*.REP)"), {QStringLiteral("*.rep")}},
                           allFiles()};
        break;
    case Category::一時:
        request.initialFolder = siblingFolder(startDirectory, QStringLiteral("TMP"));
        request.filters = {allFiles()};
        break;
    case Category::その他:
        request.initialFolder = parentFolder(startDirectory);
        request.filters = {allFiles()};
        break;
    // These have fixed archive or image names built above, so there is no file to choose and no
    // dialog.
    case Category::画面:
    case Category::マスタデータ:
    case Category::保存:
        return std::nullopt;
    }
    return request;
}

} // namespace reportmail
