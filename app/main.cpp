#include "app/CommandLine.h"
#include "app/CopyStoreCommand.h"
#include "app/ProgramIdentity.h"
#include "app/WorkingFolder.h"
#include "knowledge/KnowledgeMessages.h"
#include "knowledge/KnowledgeStore.h"
#include "knowledge/KnowledgeWindow.h"
#include "platform/desktop/QtPrompter.h"
#include "platform/desktop/SessionScreenCapture.h"
#include "platform/keyring/Keyring.h"
#include "platform/system/FileOpener.h"
#include "platform/system/UrlOpener.h"
#include "reportmail/KeptSignIns.h"
#include "reportmail/ReportMailWindow.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QPointer>
#include <QTextStream>
#include <cstdio>

namespace {

void setApplicationFont() {
    // The windows were laid out for the Windows P Gothic face; IPA P Gothic stands in for it.
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"),
                      QStringLiteral("IPAPゴシック"), QStringLiteral("Noto Sans CJK JP")});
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
        const auto settings = knowledge::StoreSettings::fromEnvironment(QDir::currentPath());
        return app::copyStore(commandLine->copyStore->first, commandLine->copyStore->second,
                              settings.password, out, err);
    }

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

    QApplication app(argc, argv);
    app::nameProgramToDesktop(dataFolder());
    setApplicationFont();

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

    // The knowledge base lives in the folder the program works in.
    const auto settings = knowledge::StoreSettings::fromEnvironment(QDir::currentPath());
    auto store = knowledge::KnowledgeStore::open(settings);
    if (!store) {
        prompter.inform(knowledge::openFailureMessage(store.error()));
        return 1;
    }
    // Told once, by the program that made the table on the server.
    if (!store->serverNotice().isEmpty())
        prompter.inform(knowledge::warning(store->serverNotice()));

    // Both windows are destroyed when closed; the program ends with the last one.
    QPointer<knowledge::KnowledgeWindow> knowledgeWindow =
        new knowledge::KnowledgeWindow(std::move(store).value(), settings, prompter, opener);
    knowledgeWindow->setAttribute(Qt::WA_DeleteOnClose);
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
                        knowledgeWindow->appendEntryRow(entry);
                },
                platform::systemHostName,
                browser,
                signIns};
            reportWindow = new reportmail::ReportMailWindow(std::move(services));
            reportWindow->setAttribute(Qt::WA_DeleteOnClose);
        }
        reportWindow->show();
        reportWindow->raise();
        reportWindow->activateWindow();
    });

    knowledgeWindow->showCentred();
    return QApplication::exec();
}
