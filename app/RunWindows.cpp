// The windowed half of the program, built as the module "kwib-windows.so" (see WindowStart.h).
#include "app/ProgramIdentity.h"
#include "app/WindowStart.h"
#include "knowledge/KnowledgeMessages.h"
#include "knowledge/MaterialsOpener.h"
#include "knowledge/legacy/LegacyStartup.h"
#include "knowledge/store/KnowledgeStore.h"
#include "knowledge/store/StoreStart.h"
#include "knowledge/store/StoreSuggestions.h"
#include "knowledge/window/KnowledgeWindow.h"
#include "platform/desktop/FontConfiguration.h"
#include "platform/desktop/QtPrompter.h"
#include "platform/desktop/QtTranslation.h"
#include "platform/desktop/SessionScreenCapture.h"
#include "platform/desktop/ShowPreparation.h"
#include "platform/desktop/WindowLayout.h"
#include "platform/desktop/WindowPlacement.h"
#include "platform/keyring/Keyring.h"
#include "platform/system/FileOpener.h"
#include "platform/system/ProgramTitle.h"
#include "platform/system/UrlOpener.h"
#include "reportmail/send/KeptSignIns.h"
#include "reportmail/window/ReportMailWindow.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <memory>
#include <optional>
#include <type_traits>

namespace {

// What of the knowledge window stays in sight where the report window must lie over it: the
// keyword row with 検索 and メール at its top, and the column of commands down its right side.
platform::KeptInSight keptInSight(const QWidget& knowledgeWindow) {
    const QRect frame = knowledgeWindow.frameGeometry();
    const QRect inside = knowledgeWindow.geometry();
    int rowBottom = 0;
    for (const char* name : {"KeyWord(0)", "KeyWord(1)", "KeyWord(2)", "検索", "メール"}) {
        if (const auto* control = knowledgeWindow.findChild<QWidget*>(QString::fromUtf8(name)))
            rowBottom = std::max(
                rowBottom, control->mapTo(&knowledgeWindow, QPoint(0, control->height())).y());
    }
    int commandsLeft = inside.width();
    for (const char* name : {"添付資料", "消去", "追加資料", "追加", "書換", "削除"}) {
        if (const auto* control = knowledgeWindow.findChild<QWidget*>(QString::fromUtf8(name)))
            commandsLeft =
                std::min(commandsLeft, control->mapTo(&knowledgeWindow, QPoint(0, 0)).x());
    }
    constexpr int gap = 4;
    return {inside.top() - frame.top() + rowBottom + gap,
            frame.left() + frame.width() - (inside.left() + commandsLeft) + gap};
}

// What both windows use for as long as the program runs.
struct DesktopServices {
    explicit DesktopServices(const app::WindowStart& start)
        // Portals leave their pictures in their own temporary folder, usually /tmp.
        : screen({start.sessionType, start.hasWaylandDisplay},
                 {{QDir::tempPath(), QStringLiteral("/tmp")}}) {}

    platform::QtPrompter prompter;
    platform::DesktopFileOpener opener;
    platform::SessionScreenCapture screen;
    platform::QtClipboard clipboard;
    std::shared_ptr<platform::DesktopUrlOpener> browser =
        std::make_shared<platform::DesktopUrlOpener>();
    // OAuth 2.0 sign-ins last as long as the program runs, over every opening of the window.
    std::shared_ptr<reportmail::KeptSignIns> signIns = std::make_shared<reportmail::KeptSignIns>(
        std::make_shared<platform::SecretServiceKeyring>());
};

// The knowledge base the knowledge window is to work on, or the status the program ends with.
struct OpenedStore {
    std::optional<knowledge::KnowledgeStore> store;
    int exitStatus = 0;
};

// Takes the store that main() began to open, while `window` gets ready to show: another program
// holding it may be waited for again, an old Access file converted. Whatever is told ends the
// program.
OpenedStore takeOpenedStore(app::WindowStart& start, knowledge::KnowledgeWindow& window,
                            platform::Prompter& prompter) {
    const knowledge::StoreSettings& settings = start.settings.store;
    // The rest of the first showing is done while the key is still being derived. A store that
    // does not open still leaves the window unseen.
    if (!start.opening.isReady())
        platform::prepareToShow(window);
    auto opened = start.opening.get();
    // Whatever is asked or told before the window shows carries the icon too.
    if (!opened)
        app::giveProgramIcon(start.dataFolder);
    auto store = knowledge::retryWhileInUse(std::move(opened), settings, prompter);
    if (!store && store.error().code == static_cast<int>(knowledge::OpenFailure::Legacy)) {
        // An old Access knowledge base: converted first, when the user agrees.
        const auto outcome = knowledge::offerLegacyConversion(settings, prompter);
        if (outcome != knowledge::LegacyStartOutcome::Converted)
            return {std::nullopt, outcome == knowledge::LegacyStartOutcome::Declined ? 0 : 1};
        store = knowledge::retryWhileInUse(knowledge::KnowledgeStore::open(settings), settings,
                                           prompter);
    }
    if (!store) {
        // Giving up on a knowledge base that another program holds is the user's own choice.
        if (store.error().code == static_cast<int>(knowledge::OpenFailure::Busy))
            return {std::nullopt, 0};
        prompter.inform(knowledge::openFailureMessage(store.error()));
        return {std::nullopt, 1};
    }
    // Told once, by the program that made the table on the server.
    if (!store->serverNotice().isEmpty())
        prompter.inform(knowledge::warning(store->serverNotice()));
    return {std::move(store).value(), 0};
}

// The answers the report window suggests, with a connection and a ranking index of their own;
// the index is built on a thread of its own once the knowledge window is on the screen, as its
// search index is, and the build is stopped before the program ends.
class AnswerSuggestionsRun {
public:
    AnswerSuggestionsRun(const knowledge::StoreSettings& settings, platform::FileOpener& opener)
        : suggestions_(std::make_shared<knowledge::StoreSuggestions>(settings))
        , materials_(std::make_shared<knowledge::MaterialsOpener>(opener)) {
        build_.setMaxThreadCount(1);
    }
    AnswerSuggestionsRun(const AnswerSuggestionsRun&) = delete;
    AnswerSuggestionsRun& operator=(const AnswerSuggestionsRun&) = delete;
    ~AnswerSuggestionsRun() {
        suggestions_->interrupt();
        build_.waitForDone();
    }

    // A failure here is the first suggestion's to meet, quietly, in the report window.
    void startBuilding() {
        build_.start([suggestions = suggestions_] { (void)suggestions->prepare(); });
    }
    reportmail::SuggestionServices services(knowledge::SearchMatching matching) const {
        return {suggestions_, materials_, matching};
    }

private:
    std::shared_ptr<knowledge::StoreSuggestions> suggestions_;
    std::shared_ptr<knowledge::MaterialsOpener> materials_;
    QThreadPool build_;
};

// Opens the report window beside the knowledge window, or brings it up again when it is open.
void showReportWindow(QPointer<reportmail::ReportMailWindow>& reportWindow,
                      const QPointer<knowledge::KnowledgeWindow>& knowledgeWindow,
                      DesktopServices& desktop, const app::WindowStart& start,
                      const AnswerSuggestionsRun& suggestions) {
    if (!reportWindow) {
        const knowledge::StoreSettings& settings = start.settings.store;
        reportmail::ReportWindowServices services{desktop.prompter,
                                                  desktop.screen,
                                                  desktop.clipboard,
                                                  settings,
                                                  [knowledgeWindow](const knowledge::Entry& entry) {
                                                      // After the knowledge window has closed the
                                                      // entry is stored all the same.
                                                      if (knowledgeWindow)
                                                          knowledgeWindow->appendStoredEntry(entry);
                                                  },
                                                  platform::systemHostName,
                                                  desktop.browser,
                                                  desktop.signIns,
                                                  start.settings.send,
                                                  suggestions.services(settings.matching)};
        reportWindow = new reportmail::ReportMailWindow(std::move(services));
        reportWindow->setAttribute(Qt::WA_DeleteOnClose);
        // Beside the knowledge window, whose result list shows what Kwib追加 stores.
        if (knowledgeWindow)
            platform::placeBesideMakingRoom(*reportWindow, *knowledgeWindow,
                                            keptInSight(*knowledgeWindow));
    }
    reportWindow->show();
    reportWindow->raise();
    reportWindow->activateWindow();
}

int runWindows(app::WindowStart& start) {
    auto fontConfiguration = platform::readFontConfigurationInBackground();

    QApplication application(start.argc, start.argv);
    app::nameProgramToDesktop();
    // Qt's dialogs in Japanese; without the translation installed they stay usable in English.
    platform::installQtTranslation(application);

    DesktopServices desktop(start);
    if (start.folderFailure) {
        app::giveProgramIcon(start.dataFolder);
        desktop.prompter.inform(
            {QStringLiteral("作業フォルダを用意できませんでした。プログラムを終了します。"),
             platform::programTitle(), platform::MessageIcon::Stop, *start.folderFailure});
        return 1;
    }

    // Reading the installed fonts is the other large part of the start; it overlaps the key.
    fontConfiguration.wait();
    platform::setProgramFont();

    // Both windows are destroyed when closed; the program ends with the last one.
    auto builtWindow = std::make_unique<knowledge::KnowledgeWindow>(
        start.settings.store, desktop.prompter, desktop.opener);
    builtWindow->setAttribute(Qt::WA_DeleteOnClose);
    OpenedStore opened = takeOpenedStore(start, *builtWindow, desktop.prompter);
    if (!opened.store)
        return opened.exitStatus;
    builtWindow->attachStore(std::move(*opened.store));
    QPointer<knowledge::KnowledgeWindow> knowledgeWindow = builtWindow.release();

    AnswerSuggestionsRun suggestions(start.settings.store, desktop.opener);
    QPointer<reportmail::ReportMailWindow> reportWindow;
    QObject::connect(knowledgeWindow, &knowledge::KnowledgeWindow::reportWindowRequested, [&] {
        showReportWindow(reportWindow, knowledgeWindow, desktop, start, suggestions);
    });
    QObject::connect(knowledgeWindow, &knowledge::KnowledgeWindow::shownOnScreen, [&] {
        app::giveProgramIcon(start.dataFolder);
        suggestions.startBuilding();
    });
    knowledgeWindow->showCentred();
    return QApplication::exec();
}

} // namespace

extern "C" __attribute__((visibility("default"))) int kwibRunWindows(app::WindowStart& start) {
    return runWindows(start);
}
static_assert(std::is_same_v<decltype(kwibRunWindows), app::RunWindows>);
