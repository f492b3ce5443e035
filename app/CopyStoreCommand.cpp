/*
 * Copies one knowledge base into another: each side's text becomes store settings, both stores are
 * opened, and the target then pulls the entries from the source. A failure at any step writes a
 * message to `err` and returns 1; only a finished copy writes to `out`.
 */
#include "app/CopyStoreCommand.h"

#include "knowledge/KnowledgeMessages.h"
#include "knowledge/store/KnowledgeStore.h"

#include <QFileInfo>

namespace app {

namespace {

// settingsOf and describe both ask this, so whatever is used as a connection text is also kept out
// of the output.
bool namesAServer(const QString& side) {
    return side.startsWith(QLatin1String("postgresql://")) ||
           side.startsWith(QLatin1String("postgres://")) || side.contains(QLatin1Char('='));
}

knowledge::StoreSettings settingsOf(const QString& side, const QString& password) {
    knowledge::StoreSettings settings;
    settings.password = password;
    if (namesAServer(side)) {
        settings.serverConnection = side;
    } else {
        // With /home/u as the current folder, "data/Kwib.mdb" gives the folder "/home/u/data" and
        // the name "Kwib.mdb".
        const QFileInfo file(side);
        settings.folder = file.absolutePath();
        settings.fileName = file.fileName();
    }
    return settings;
}

// A side as the output names it: a connection text may hold a password, so it is never shown.
QString describe(const QString& side) {
    return namesAServer(side) ? QStringLiteral("サーバーのナレッジベース") : side;
}

} // namespace

int copyStore(const QString& from, const QString& to, const QString& password, QTextStream& out,
              QTextStream& err) {
    // The source comes first, so a FROM that cannot be opened ends the command before a missing
    // target is made.
    auto source = knowledge::KnowledgeStore::connect(settingsOf(from, password));
    if (!source) {
        err << describe(from) << QStringLiteral(" を開けません: ") << source.error().message
            << Qt::endl;
        return 1;
    }
    auto target = knowledge::KnowledgeStore::open(settingsOf(to, password));
    if (!target) {
        const platform::Message told = knowledge::openFailureMessage(target.error());
        err << describe(to) << QStringLiteral(": ") << told.text << Qt::endl;
        if (!told.informativeText.isEmpty())
            err << told.informativeText << Qt::endl;
        return 1;
    }
    if (!target->serverNotice().isEmpty())
        err << target->serverNotice() << Qt::endl;
    auto copied = target->copyFrom(*source);
    if (!copied) {
        err << QStringLiteral("コピーできませんでした: ") << copied.error().message << Qt::endl;
        return 1;
    }
    out << QStringLiteral("%1 件をコピーしました。").arg(copied.value()) << Qt::endl;
    return 0;
}

} // namespace app
