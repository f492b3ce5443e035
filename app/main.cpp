#include "app/CommandLine.h"
#include "app/CopyStoreCommand.h"
#include "app/LegacyImportCommand.h"
#include "app/ProgramIdentity.h"
#include "app/Settings.h"
#include "app/WorkingFolder.h"
#include "knowledge/KnowledgeMessages.h"
#include "knowledge/KnowledgeStore.h"
#include "knowledge/KnowledgeWindow.h"
#include "knowledge/LegacyStartup.h"
#include "knowledge/StoreStart.h"
#include "platform/desktop/FontConfiguration.h"
#include "platform/desktop/QtPrompter.h"
#include "platform/desktop/QtTranslation.h"
#include "platform/desktop/SessionScreenCapture.h"
#include "platform/desktop/WindowLayout.h"
#include "platform/desktop/WindowPlacement.h"
#include "platform/keyring/Keyring.h"
#include "platform/system/FileOpener.h"
#include "platform/system/UrlOpener.h"
#include "reportmail/KeptSignIns.h"
#include "reportmail/ReportMailWindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QPointer>
#include <QTextStream>
#include <cstdio>
#include <future>

namespace {

void setApplicationFont() {
    // The windows were laid out for the Windows P Gothic face; IPA P Gothic stands in for it.
    // Only the faces that are installed are named: a missing one would be sought, in vain, for
    // every font the widgets resolve.
    QStringList families;
    for (const QString& family :
         {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"),
          QStringLiteral("IPA Pゴシック"), QStringLiteral("Noto Sans CJK JP")})
        if (QFontDatabase::hasFamily(family))
            families.append(family);
    QFont font = QApplication::font();
    if (!families.isEmpty())
        font.setFamilies(families);
    font.setPointSizeF(9.0);
    QApplication::setFont(font);
}

// The share/ folder beside the program's bin/ (and its copy in the build tree).
QString dataFolder() {
    return QDir::cleanPath(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(KWIB_DATA_FOLDER)));
}

// Started where nobody prepared a working folder (from the menu, or a terminal elsewhere), the
// program works in the user's own folder, made on the first start.
bool enterWorkingFolder(platform::Prompter& prompter) {
    const app::WorkingFolderPlaces places{
        QDir::currentPath(),
        app::dataHomeFrom(qEnvironmentVariable("XDG_DATA_HOME"), QDir::homePath()),
        QDir(dataFolder()).filePath(QStringLiteral("kwib"))};
    const auto folder = app::chooseWorkingFolder(places);
    if (!folder || !QDir::setCurrent(folder.value())) {
        app::giveProgramIcon(dataFolder());
        const QString reason =
            folder ? QDir::toNativeSeparators(folder.value()) : folder.error().message;
        prompter.inform(
            {QStringLiteral("作業フォルダを用意できませんでした。プログラムを終了します。"),
             QStringLiteral("Kwib"), platform::MessageIcon::Stop, reason});
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    // Read before QApplication so that --help and --version answer without a display.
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

    // The old file is named from where the command was typed, before --workdir moves.
    const std::optional<QString> legacyFile =
        commandLine->importLegacy
            ? std::optional(QFileInfo(*commandLine->importLegacy).absoluteFilePath())
            : std::nullopt;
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

    // The knowledge base lives in the folder the program works in. Deriving the key that
    // protects it takes most of the time the store needs to open, so it runs on a worker from
    // the moment that folder is known: for a prepared folder, before the application object
    // (whose connection to the display is the other slow part) exists. The window is shown only
    // once the store is open, and a store that does not open still stops the program before any
    // window appears.
    app::Settings allSettings;
    std::future<platform::Result<knowledge::KnowledgeStore>> opening;
    const auto startOpening = [&] {
        allSettings = app::readSettings(QDir::currentPath());
        opening = std::async(std::launch::async, [store = allSettings.store] {
            return knowledge::KnowledgeStore::open(store);
        });
    };
    if (commandLine->workDirectory || app::isPreparedWorkingFolder(QDir::currentPath()))
        startOpening();
    auto fontConfiguration = platform::readFontConfigurationInBackground();

    QApplication app(argc, argv);
    app::nameProgramToDesktop();
    // Qt's dialogs in Japanese; without the translation installed they stay usable in English.
    platform::installQtTranslation(app);

    platform::QtPrompter prompter;
    platform::DesktopFileOpener opener;
    // Portals leave their pictures in their own temporary folder, usually /tmp.
    platform::SessionScreenCapture screen(
        {qEnvironmentVariable("XDG_SESSION_TYPE"), !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")},
        {{QDir::tempPath(), QStringLiteral("/tmp")}});
    platform::QtClipboard clipboard;
    const auto browser = std::make_shared<platform::DesktopUrlOpener>();
    // OAuth 2.0 sign-ins last as long as the program runs, over every opening of the window.
    const auto signIns = std::make_shared<reportmail::KeptSignIns>(
        std::make_shared<platform::SecretServiceKeyring>());

    if (!commandLine->workDirectory && !enterWorkingFolder(prompter))
        return 1;

    if (!opening.valid())
        startOpening();
    const knowledge::StoreSettings& settings = allSettings.store;
    // Reading the installed fonts is the other large part of the start; it overlaps the key.
    fontConfiguration.wait();
    setApplicationFont();

    // Both windows are destroyed when closed; the program ends with the last one.
    auto* builtWindow = new knowledge::KnowledgeWindow(settings, prompter, opener);
    builtWindow->setAttribute(Qt::WA_DeleteOnClose);
    // Another program holding the store past the busy wait: the user may try again.
    auto opened = opening.get();
    // Whatever is asked or told before the window shows carries the icon too.
    if (!opened)
        app::giveProgramIcon(dataFolder());
    auto store = knowledge::retryWhileInUse(std::move(opened), settings, prompter);
    if (!store && store.error().code == static_cast<int>(knowledge::OpenFailure::Legacy)) {
        // An old Access knowledge base: converted first, when the user agrees.
        const auto outcome = knowledge::offerLegacyConversion(settings, prompter);
        if (outcome != knowledge::LegacyStartOutcome::Converted) {
            delete builtWindow;
            return outcome == knowledge::LegacyStartOutcome::Declined ? 0 : 1;
        }
        store = knowledge::retryWhileInUse(knowledge::KnowledgeStore::open(settings), settings,
                                           prompter);
    }
    if (!store) {
        delete builtWindow;
        // Giving up on a knowledge base that another program holds is the user's own choice.
        if (store.error().code == static_cast<int>(knowledge::OpenFailure::Busy))
            return 0;
        prompter.inform(knowledge::openFailureMessage(store.error()));
        return 1;
    }
    // Told once, by the program that made the table on the server.
    if (!store->serverNotice().isEmpty())
        prompter.inform(knowledge::warning(store->serverNotice()));
    builtWindow->attachStore(std::move(store).value());
    QPointer<knowledge::KnowledgeWindow> knowledgeWindow = builtWindow;
    QPointer<reportmail::ReportMailWindow> reportWindow;

    QObject::connect(knowledgeWindow, &knowledge::KnowledgeWindow::reportWindowRequested, [&] {
        if (!reportWindow) {
            reportmail::ReportWindowServices services{
                prompter,
                screen,
                clipboard,
                settings,
                [knowledgeWindow](const knowledge::Entry& entry) {
                    // After the knowledge window has closed the entry is stored all the same.
                    if (knowledgeWindow)
                        knowledgeWindow->appendStoredEntry(entry);
                },
                platform::systemHostName,
                browser,
                signIns,
                allSettings.send};
            reportWindow = new reportmail::ReportMailWindow(std::move(services));
            reportWindow->setAttribute(Qt::WA_DeleteOnClose);
            // Beside the knowledge window, whose result list shows what Kwib追加 stores.
            platform::placeBeside(*reportWindow, *knowledgeWindow);
        }
        reportWindow->show();
        reportWindow->raise();
        reportWindow->activateWindow();
    });

    QObject::connect(knowledgeWindow, &knowledge::KnowledgeWindow::shownOnScreen,
                     [] { app::giveProgramIcon(dataFolder()); });
    knowledgeWindow->showCentred();
    return QApplication::exec();
}
