/*
 * Joins folder and file name into the local knowledge base's path.
 */
#include "knowledge/store/StoreSettings.h"

#include <QDir>

namespace knowledge {

QString StoreSettings::path() const {
    return QDir(folder).filePath(fileName);
}

} // namespace knowledge
