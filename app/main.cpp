#include "app/CommandLine.h"
#include "app/CopyStoreCommand.h"
#include "app/ExchangeCommand.h"
#include "app/LegacyImportCommand.h"
#include "app/Settings.h"
#include "app/SuggestCommand.h"
#include "app/WindowStart.h"
#include "app/WorkingFolder.h"
#include "knowledge/legacy/LegacyConversion.h"
#include "knowledge/store/KnowledgeStore.h"
#include "platform/system/OtherProcessorTask.h"
#include "platform/system/ProgramFolder.h"
#include "platform/system/SharedLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>

namespace {

// The share/ folder beside the program's bin/ (and its copy in the build tree).
QString dataFolder() {
    return QDir::cleanPath(
        QDir(platform::programFolder()).filePath(QStringLiteral(KWIB_DATA_FOLDER)));
}

// Started where nobody prepared a working folder (from the menu, or a terminal elsewhere), the
// program works in the user's own folder, made on the first start. Why that failed, if it did.
std::optional<QString> enterWorkingFolder() {
    const app::WorkingFolderPlaces places{
        QDir::currentPath(),
        app::dataHomeFrom(qEnvironmentVariable("XDG_DATA_HOME"), QDir::homePath()),
        QDir(dataFolder()).filePath(QStringLiteral("kwib"))};
    const auto folder = app::chooseWorkingFolder(places);
    if (folder && QDir::setCurrent(folder.value()))
        return std::nullopt;
    return folder ? QDir::toNativeSeparators(folder.value()) : folder.error().message;
}

} // namespace

int main(int argc, char* argv[]) {
    // Everything up to the windows needs no display, so --help and --version answer without one.
    const auto commandLine = app::parseCommandLine(app::argumentsOf(argc, argv));
    if (const auto status = app::answerWithoutWindow(commandLine))
        return *status;
    if (commandLine->copyStore) {
        QTextStream out(stdout);
        QTextStream err(stderr);
        const app::Settings settings = app::readSettings(QDir::currentPath());
        return app::copyStore(commandLine->copyStore->first, commandLine->copyStore->second,
                              settings.store.password, out, err);
    }

    // The files the commands name are named from where the command was typed, before --workdir
    // moves.
    const auto typedHere = [](const std::optional<QString>& file) -> std::optional<QString> {
        return file ? std::optional(QFileInfo(*file).absoluteFilePath()) : std::nullopt;
    };
    const std::optional<QString> legacyFile = typedHere(commandLine->importLegacy);
    const std::optional<QString> exportFile = typedHere(commandLine->exportFile);
    const std::optional<QString> importFile = typedHere(commandLine->importFile);
    // A folder asked for by --workdir is used as it is, like the folder the program starts in.
    if (commandLine->workDirectory) {
        const auto folder = app::requestedFolder(QDir::currentPath(), *commandLine->workDirectory);
        if (!folder || !QDir::setCurrent(folder.value())) {
            const QString reason =
                folder ? QStringLiteral("作業フォルダ %1 に移れません。").arg(folder.value())
                       : folder.error().message;
            std::fputs(QStringLiteral("kwib: %1\n").arg(reason).toLocal8Bit().constData(), stderr);
            return app::kUsageErrorStatus;
        }
    }

    if (legacyFile)
        return app::runLegacyImport(*legacyFile, commandLine->append,
                                    app::readSettings(QDir::currentPath()).store);
    if (exportFile || importFile) {
        QTextStream out(stdout);
        QTextStream err(stderr);
        const knowledge::StoreSettings store = app::readSettings(QDir::currentPath()).store;
        if (exportFile)
            return app::runExport(*exportFile, {commandLine->encoding}, store, out, err);
        return app::runImport(*importFile,
                              {commandLine->append, commandLine->keepKeys, commandLine->encoding},
                              store, out, err);
    }
    // The suggestions use the knowledge base the window would open, in the same folder.
    if (commandLine->suggest) {
        if (!commandLine->workDirectory) {
            if (const auto failure = enterWorkingFolder()) {
                std::fputs(QStringLiteral("kwib: %1\n").arg(*failure).toLocal8Bit().constData(),
                           stderr);
                return 1;
            }
        }
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly)) {
            std::fputs("kwib: 標準入力を読めません\n", stderr);
            return 1;
        }
        const QByteArray text = in.readAll();
        QTextStream out(stdout);
        QTextStream err(stderr);
        return app::suggestAnswers(app::readSettings(QDir::currentPath()).store, text,
                                   commandLine->limit, out, err);
    }

    app::WindowStart start(argc, argv);
    start.dataFolder = dataFolder();
    start.sessionType = qEnvironmentVariable("XDG_SESSION_TYPE");
    start.hasWaylandDisplay = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!commandLine->workDirectory)
        start.folderFailure = enterWorkingFolder();
    // The knowledge base lives in the folder the program works in. Deriving the key that
    // protects it takes most of the time the store needs to open, so it runs on a worker from
    // here, while the windows' libraries load and the window is built. The window is shown only
    // once the store is open, and a store that does not open still stops the program before any
    // window appears.
    if (!start.folderFailure) {
        start.settings = app::readSettings(QDir::currentPath());
        // A conversion killed on an earlier run left its temporary store behind.
        start.opening = platform::OtherProcessorTask<platform::Result<knowledge::KnowledgeStore>>(
            [store = start.settings.store] {
                knowledge::removeAbandonedConversions(store);
                return knowledge::KnowledgeStore::open(store);
            });
    }

    const QByteArray modulePath =
        QDir(platform::programFolder()).filePath(QStringLiteral(KWIB_WINDOWS_MODULE)).toLocal8Bit();
    platform::SharedLibrary windows(modulePath.constData());
    auto* runWindows = windows.function<app::RunWindows>(app::kRunWindowsName);
    if (!runWindows) {
        std::fputs(QStringLiteral("kwib: %1\n").arg(windows.failure()).toLocal8Bit().constData(),
                   stderr);
        return 1;
    }
    return runWindows(start);
}
