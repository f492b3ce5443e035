#pragma once

#include "app/Settings.h"
#include "knowledge/store/KnowledgeStore.h"
#include "platform/system/OtherProcessorTask.h"
#include "platform/system/Result.h"

#include <QString>
#include <optional>

namespace app {

// What the program has settled, without any window, when it hands over to its windows: the
// folder it works in, its settings, and the knowledge base being opened there on a worker.
//
// The windows live in a module of their own, "kwib-windows.so", with Qt Widgets, Gui, D-Bus and
// Network behind it. Loading those takes about as long again as the rest of the program's
// libraries, so the program opens the module only once the key that protects the store is
// being derived, and the commands that answer without a window never load it.
struct WindowStart {
    WindowStart(int& argcOfMain, char** argvOfMain)
        : argc(argcOfMain)
        , argv(argvOfMain) {}

    int& argc; // QApplication keeps both for the program's life

    char** argv;
    Settings settings;
    // Not valid when no working folder could be had.
    platform::OtherProcessorTask<platform::Result<knowledge::KnowledgeStore>> opening;
    // Why no working folder could be had: told as the stop message, with no window shown.
    std::optional<QString> folderFailure;
    QString dataFolder;  // the share/ folder beside the program's bin/
    QString sessionType; // XDG_SESSION_TYPE
    bool hasWaylandDisplay = false;
};

// The module's entry: shows the windows and runs them; the result is the exit status.
using RunWindows = int(WindowStart& start);
inline constexpr char kRunWindowsName[] = "kwibRunWindows";

} // namespace app
