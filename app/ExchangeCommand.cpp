/*
 * Carries out the export and the import of a knowledge base for the command line. Both get the
 * store from the settings, hand it to the exchange function with the file and the options, and
 * turn the result into a count on `out` with status 0, or a message on `err` with status 1.
 */
#include "app/ExchangeCommand.h"

#include "knowledge/KnowledgeMessages.h"
#include "knowledge/exchange/EntryExport.h"
#include "knowledge/exchange/EntryFileImport.h"
#include "knowledge/store/KnowledgeStore.h"

#include <QDir>

namespace app {

namespace {

// The knowledge base as the output names it: a server's connection text may hold a password,
// so it is never shown.
QString describe(const knowledge::StoreSettings& settings) {
    return settings.onServer() ? QStringLiteral("サーバーのナレッジベース")
                               : QDir::toNativeSeparators(settings.path());
}

// The second line is written only when there is more to say, so no blank line appears.
void tellOpenFailure(const knowledge::StoreSettings& settings, const platform::Error& error,
                     QTextStream& err) {
    const platform::Message told = knowledge::openFailureMessage(error);
    err << describe(settings) << QStringLiteral(": ") << told.text << Qt::endl;
    if (!told.informativeText.isEmpty())
        err << told.informativeText << Qt::endl;
}

} // namespace

int runExport(const QString& file, const knowledge::ExportOptions& options,
              const knowledge::StoreSettings& settings, QTextStream& out, QTextStream& err) {
    // For the messages only; exportEntries gets `file` as it was given.
    const QString shown = QDir::toNativeSeparators(file);
    // An export reads what is there: a knowledge base that does not exist is not made for it.
    auto store = knowledge::KnowledgeStore::connect(settings);
    if (!store) {
        err << QStringLiteral("kwib: %1 を書き出せませんでした。").arg(shown) << Qt::endl;
        tellOpenFailure(settings, store.error(), err);
        return 1;
    }
    auto written = knowledge::exportEntries(store.value(), file, options);
    if (!written) {
        err << QStringLiteral("kwib: %1 を書き出せませんでした。\n%2")
                   .arg(shown, written.error().message)
            << Qt::endl;
        return 1;
    }
    // The path is filled in last, so a "%1" within a file name is not taken for a place to fill.
    out << QStringLiteral("%1 件を %2 に書き出しました。").arg(written.value()).arg(shown)
        << Qt::endl;
    return 0;
}

int runImport(const QString& file, const knowledge::ImportOptions& options,
              const knowledge::StoreSettings& settings, QTextStream& out, QTextStream& err) {
    const QString shown = QDir::toNativeSeparators(file);
    // Prepared ahead because two failures share it: a store that does not open and an import that
    // is refused.
    const QString refused =
        QStringLiteral("kwib: %1 を取り込めませんでした。%2 は変更していません。")
            .arg(shown, describe(settings));
    auto store = knowledge::KnowledgeStore::open(settings);
    if (!store) {
        err << refused << Qt::endl;
        tellOpenFailure(settings, store.error(), err);
        return 1;
    }
    // A notice is no failure: it goes to `err`, which leaves `out` to the count, and the import
    // goes on.
    if (!store->serverNotice().isEmpty())
        err << store->serverNotice() << Qt::endl;
    auto taken = knowledge::importEntries(store.value(), file, options);
    if (!taken) {
        err << refused << QLatin1Char('\n') << taken.error().message << Qt::endl;
        return 1;
    }
    out << QStringLiteral("%1 件を %2 から %3 に取り込みました。")
               .arg(taken.value())
               .arg(shown, describe(settings))
        << Qt::endl;
    return 0;
}

} // namespace app
