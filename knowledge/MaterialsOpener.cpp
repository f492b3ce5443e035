/*
 * Splits an entry's materials into list rows and passes a chosen path to the file opener.
 */
#include "knowledge/MaterialsOpener.h"

#include "knowledge/MaterialsText.h"

#include <QDir>

namespace knowledge {

QStringList MaterialsOpener::listed(const Entry& entry) {
    return splitMaterials(entry.資料);
}

void MaterialsOpener::open(const QString& path) const {
    opener_.open(path, QDir::currentPath());
}

} // namespace knowledge
