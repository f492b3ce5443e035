/*
 * Fills a settings object from the caller's folder and the environment, and joins the folder to
 * the file name on each call, so a later change to either shows.
 */
#include "StoreSettings.h"

#include "platform/system/Environment.h"

#include <QDir>

namespace knowledge {

QString StoreSettings::path() const {
    return QDir(folder).filePath(fileName);
}

StoreSettings StoreSettings::fromEnvironment(const QString& folder) {
    StoreSettings settings;
    settings.folder = folder;
    settings.password =
        platform::settingFromEnvironment("KWIB_DATABASE_PASSWORD", QStringLiteral("30417265"));
    settings.serverConnection = platform::settingFromEnvironment("KWIB_DATABASE_URL", QString());
    return settings;
}

} // namespace knowledge
