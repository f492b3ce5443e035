/*
 * Captures the current directory and the computer name, and works out the folders beside and above
 * a start directory. The folder functions all end in absolutePathName, which works on the path
 * text; only madeTmpFolder creates anything on disk.
 */
#include "reportmail/StartFacts.h"

#include <QDir>

namespace reportmail {

StartFacts captureStartFacts(const platform::HostNameReader& hostName) {
    return StartFacts{QDir::currentPath(), platform::readComputerName(hostName)};
}

QString absolutePathName(const QString& startDirectory, const QString& path) {
    const QString joined =
        QDir::isAbsolutePath(path) ? path : startDirectory + QLatin1Char('/') + path;
    // For "/opt" and "../../x" the joined text is "/opt/../../x", which cleans to "/../x" and then
    // loses its first three characters to become "/x".
    QString cleaned = QDir::cleanPath(joined);
    // cleanPath keeps a ".." that climbs above the root; the root's parent is the root itself.
    while (cleaned.startsWith(QLatin1String("/../")))
        cleaned.remove(0, 3);
    // A path that ends in its surplus ".." has no slash after it, so the loop above does not match
    // it.
    if (cleaned == QLatin1String("/.."))
        cleaned = QStringLiteral("/");
    return cleaned;
}

QString siblingFolder(const QString& startDirectory, const QString& name) {
    return absolutePathName(startDirectory, QStringLiteral("../") + name);
}

platform::Result<QString> madeTmpFolder(const QString& startDirectory) {
    const QString folder = siblingFolder(startDirectory, QStringLiteral("TMP"));
    // mkpath also succeeds when the folder already exists, so this can be called again before each
    // use.
    if (!QDir().mkpath(folder))
        return platform::Error{1, QStringLiteral("フォルダ「%1」を作成できません。")
                                      .arg(QDir::toNativeSeparators(folder))};
    return folder;
}

QString parentFolder(const QString& startDirectory) {
    return absolutePathName(startDirectory, QStringLiteral(".."));
}

} // namespace reportmail
