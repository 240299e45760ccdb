// SettingsOpener: the panel's way to the settings window and to the
// program's quit (the shell's actions in the program; a fake in app/testing
// for the panel's tests).
//
// Main thread only.
#pragma once

namespace tarnix::panel {

class SettingsOpener {
  public:
    virtual ~SettingsOpener() = default;
    // Ctrl+, and a launcher row's "Open Settings": the window's first tab.
    virtual void showSettings() = 0;
    // The Index tab, where content and meaning search are switched on.
    virtual void showIndexSettings() = 0;
    // The Assist tab: the assistant's "Open Assist Settings".
    virtual void showAssistSettings() = 0;
    // Ctrl+Q: quits the program, as the tray menu's "Quit Tarnix" does.
    virtual void quit() = 0;
};

}  // namespace tarnix::panel
