/*
 * Decides which folder the program works in and, when needed, lays it out on disk. A start folder
 * that already looks prepared is returned as it stands; otherwise a personal tree is made under
 * the data home and sample files are copied into it. A folder the user names takes a separate path
 * that only checks it and creates nothing. Failures come back as error values carrying the
 * folder's path, and the current directory is left for the caller to change.
 */
#include "app/WorkingFolder.h"

#include "knowledge/store/StoreSettings.h"
#include "reportmail/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

namespace app {

namespace {

platform::Error folderError(const QString& text, const QString& folder) {
    return platform::Error{1, text.arg(QDir::toNativeSeparators(folder))};
}

// Copies what the folder lacks; a failed copy leaves the folder usable, so it is only noted.
void copyMissingSamples(const QString& sampleFolder, const QString& target) {
    const QDir samples(sampleFolder);
    const auto files = samples.entryInfoList(QDir::Files | QDir::Readable);
    for (const QFileInfo& sample : files) {
        const QString copy = QDir(target).filePath(sample.fileName());
        // exists() follows links and is false for a dangling one, so the link itself is tested too
        // and left in place.
        if (QFileInfo::exists(copy) || QFileInfo(copy).isSymLink())
            continue;
        if (!QFile::copy(sample.filePath(), copy)) {
            qWarning("kwib: could not copy the sample %s into %s",
                     qUtf8Printable(sample.filePath()), qUtf8Printable(target));
            continue;
        }
        // The copy is the user's to edit, whatever the installed sample's permissions were.
        QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
}

} // namespace

QStringList siblingFolderNames() {
    return {QStringLiteral("TMP"), QStringLiteral("FIL"), QStringLiteral("HIS"),
            QStringLiteral("REP"), QStringLiteral("SAV")};
}

QString dataHomeFrom(const QString& xdgDataHome, const QString& home) {
    // With home /home/u, a value of "data" is relative and gives /home/u/.local/share, while
    // "/data/" gives /data.
    if (!xdgDataHome.isEmpty() && QDir::isAbsolutePath(xdgDataHome))
        return QDir::cleanPath(xdgDataHome);
    return QDir(home).filePath(QStringLiteral(".local/share"));
}

bool isPreparedWorkingFolder(const QString& folder) {
    const QDir dir(folder);
    if (QFileInfo::exists(dir.filePath(knowledge::StoreSettings{}.fileName)) ||
        QFileInfo::exists(dir.filePath(reportmail::SettingsFileName)))
        return true;
    // The comparison is case-sensitive, so a folder named "exe" needs one of the two files above
    // to count.
    if (dir.dirName() != QLatin1String("EXE"))
        return false;
    // For /srv/EXE the parent is /srv, so one existing folder such as /srv/TMP is enough.
    const QDir parent(QFileInfo(dir.absolutePath()).path());
    for (const QString& sibling : siblingFolderNames()) {
        if (QFileInfo(parent.filePath(sibling)).isDir())
            return true;
    }
    return false;
}

platform::Result<QString> preparePersonalWorkingFolder(const QString& dataHome,
                                                       const QString& sampleFolder) {
    const QDir root(QDir(dataHome).filePath(QStringLiteral("kwib")));
    QStringList folders = siblingFolderNames();
    folders.prepend(QStringLiteral("EXE"));
    for (const QString& name : std::as_const(folders)) {
        // mkpath also makes missing parents and succeeds on a folder that exists, so every start
        // can repeat this; folders made before a failure stay.
        if (!root.mkpath(name))
            return folderError(QStringLiteral("作業フォルダ %1 を作成できません。"),
                               root.filePath(name));
    }
    const QString exe = root.filePath(QStringLiteral("EXE"));
    if (!sampleFolder.isEmpty())
        copyMissingSamples(sampleFolder, exe);
    return exe;
}

platform::Result<QString> requestedFolder(const QString& startFolder, const QString& requested) {
    // filePath returns an absolute request unchanged and puts a relative one under startFolder:
    // "../b" from /srv/a ends as /srv/b once cleaned.
    const QFileInfo folder(QDir(startFolder).filePath(requested));
    if (!folder.isDir())
        return folderError(QStringLiteral("作業フォルダ %1 がありません。"),
                           folder.absoluteFilePath());
    return QDir::cleanPath(folder.absoluteFilePath());
}

platform::Result<QString> chooseWorkingFolder(const WorkingFolderPlaces& places) {
    if (isPreparedWorkingFolder(places.startFolder))
        return places.startFolder;
    return preparePersonalWorkingFolder(places.dataHome, places.sampleFolder);
}

} // namespace app
