#pragma once

#include <QString>
#include <QStringList>

namespace knowledge {

// An entry's materials text: full file paths joined by CR LF, nothing after the last one. The
// empty text means no materials.

// One part per CR LF-separated piece, empty pieces included; no part for the empty text.
QStringList splitMaterials(const QString& materials);
QString joinMaterials(const QStringList& paths);
// Appends a path: the old text, CR LF and the path, or the path alone when there was none.
QString appendMaterial(const QString& materials, const QString& path);

// A path with a line break would come back as two materials, so it cannot be stored.
inline bool fitsMaterialsText(const QString& path) {
    return !path.contains(QLatin1Char('\r')) && !path.contains(QLatin1Char('\n'));
}

} // namespace knowledge
