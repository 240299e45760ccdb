// What the settings window's tabs are made from: the links of each tab's
// controller, handed over once by the program. A later tab adds its links
// here and its one line to the registration table in settings_tabs.cpp.
#pragma once

#include <functional>

#include "settings_window/assist_settings.h"
#include "settings_window/diagnostics_tab.h"
#include "settings_window/general_settings.h"
#include "settings_window/hotkey_tab.h"
#include "settings_window/index_settings.h"
#include "settings_window/launcher_settings.h"

namespace tarnix::platform {
class Appearance;
}

namespace tarnix::settings_window {

struct SettingsServices {
    // The desktop's light or dark preference; the window follows its changes.
    platform::Appearance* appearance = nullptr;
    GeneralSettings::Links general;
    DiagnosticsTab::Links diagnostics;
    IndexSettings::Links index;
    HotkeyTab::Links hotkey;
    AssistSettingsController::Links assist;
    LauncherSettings::Links launcher;
    // Ctrl+Q in the window: quits the program (none: the key does nothing).
    std::function<void()> quit;
};

}  // namespace tarnix::settings_window
