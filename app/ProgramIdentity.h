#pragma once

#include <QString>

namespace app {

// The file name of the program's menu entry and icon ("kwib.desktop", the theme icon "kwib").
inline constexpr char kDesktopName[] = "kwib";

// Names the program to the desktop: the application name (also the class of its X11 windows,
// which the menu entry's StartupWMClass matches) and the menu entry a Wayland compositor matches
// the windows to.
void nameProgramToDesktop();

// Gives every window of the program its icon. Looking it up in the icon theme and reading its
// pictures for the window manager takes milliseconds, so the program does it once its first
// window is on the screen, or before it shows a message instead. `dataFolder` is the share/
// folder beside the program's own, whose hicolor icons serve when the icon theme does not hold
// the program's icon (a run from the build tree).
void giveProgramIcon(const QString& dataFolder);

} // namespace app
