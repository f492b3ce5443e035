/*
 * Brings an old knowledge base into the current store for the command line; importLegacyFile does
 * the whole job, and its result supplies the count and the backup path reported here.
 */
#include "app/LegacyImportCommand.h"

#include "knowledge/legacy/LegacyConversion.h"

#include <QDir>
#include <cstdio>

namespace app {

namespace {

// Adds the line end itself, so callers pass their text without one.
void print(std::FILE* stream, const QString& text) {
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

int runLegacyImport(const QString& legacyPath, bool append,
                    const knowledge::StoreSettings& settings) {
    const auto done = knowledge::importLegacyFile(legacyPath, settings, append, {});
    if (!done) {
        print(stderr, QStringLiteral("kwib: %1 を取り込めませんでした。%2 は変更していません。\n%3")
                          .arg(QDir::toNativeSeparators(legacyPath),
                               QDir::toNativeSeparators(settings.path()), done.error().message));
        return 1;
    }
    print(stdout, QStringLiteral("%1件の項目を %2 に取り込みました。")
                      .arg(done->copied)
                      .arg(QDir::toNativeSeparators(settings.path())));
    // An empty path means there is no backup to name, and the line is left out.
    if (!done->backupPath.isEmpty())
        print(stdout, QStringLiteral("元のファイルは %1 として残してあります。")
                          .arg(QDir::toNativeSeparators(done->backupPath)));
    return 0;
}

} // namespace app
