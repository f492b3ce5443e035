/*
 * Loads Qt's Japanese message catalogue and installs it in the application.
 */
#include "platform/desktop/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace platform {

QTranslator* installQtTranslation(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    // Debian's qt6-translations-l10n puts it in Qt's own translations folder.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Installation is tried only after a successful load. If either step fails, the translator is
    // deleted at once instead of staying as an unused child of `app`.
    if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                          QStringLiteral("_"), folder) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

} // namespace platform
