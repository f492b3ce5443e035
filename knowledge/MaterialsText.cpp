/*
 * Splits, joins and extends the materials text around one shared separator.
 */
#include "knowledge/MaterialsText.h"

namespace knowledge {

namespace {
const QString Separator = QStringLiteral("\r\n");
}

QStringList splitMaterials(const QString& materials) {
    // Splitting an empty text would give one empty part, which would count as a material without a
    // path.
    if (materials.isEmpty())
        return {};
    return materials.split(Separator, Qt::KeepEmptyParts);
}

QString joinMaterials(const QStringList& paths) {
    return paths.join(Separator);
}

QString appendMaterial(const QString& materials, const QString& path) {
    return materials.isEmpty() ? path : materials + Separator + path;
}

} // namespace knowledge
