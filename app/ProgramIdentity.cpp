#include "app/ProgramIdentity.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

namespace app {

namespace {

QIcon programIcon(const QString& dataFolder) {
    QIcon icon = QIcon::fromTheme(QLatin1String(kDesktopName));
    if (!icon.isNull())
        return icon;
    const QDir hicolor(QDir(dataFolder).filePath(QStringLiteral("icons/hicolor")));
    const QString file = QStringLiteral("apps/%1.png").arg(QLatin1String(kDesktopName));
    for (const QString& size : hicolor.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString png = hicolor.filePath(size + QLatin1Char('/') + file);
        if (QFileInfo::exists(png))
            icon.addFile(png);
    }
    return icon;
}

} // namespace

void nameProgramToDesktop(const QString& dataFolder) {
    QApplication::setApplicationName(QStringLiteral("Kwib"));
    QApplication::setApplicationVersion(QStringLiteral(KWIB_VERSION));
    QGuiApplication::setDesktopFileName(QLatin1String(kDesktopName));
    QApplication::setWindowIcon(programIcon(dataFolder));
}

} // namespace app
