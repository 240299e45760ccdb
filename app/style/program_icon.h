// The program's own icon (app/tarnix.svg, built in): the windows' icon, the
// tray icon. It does not depend on the desktop's icon theme, so the tray slot
// and the taskbar show it on every desktop.
//
// Main thread only (pixmaps are made on the GUI thread).
#pragma once

#include <QIcon>

namespace tarnix::panel {

// The icon drawn at the sizes trays and taskbars ask for.
QIcon programIcon();

}  // namespace tarnix::panel
