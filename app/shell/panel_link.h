// What the shell needs of windows other modules build: the search panel's
// controller and the settings window. Their modules fill these; until one
// exists in a build its pointer is null and the actions that need it do
// nothing (and say so in the log).
#pragma once

#include <QString>

#include <cstdint>

namespace tarnix::shell {

class PanelLink {
  public:
    virtual ~PanelLink() = default;
    virtual bool isVisible() const = 0;
    // `timestamp` is the X server time of the key press that asked for the
    // panel (0 when none), so the window manager hands it the focus.
    virtual void show(std::uint32_t timestamp) = 0;
    // Shows the panel with this query in its field, searched at once.
    virtual void show(const QString& query) = 0;
    // Opens an existing file or folder as the panel opens results; false
    // when it could not.
    virtual bool open(const QString& path) = 0;
    // Hides the panel; it may stay (unsaved edits the user keeps).
    virtual void dismiss(bool restoringFocus, bool rememberQuery) = 0;
};

class SettingsWindowLink {
  public:
    // Positions of the window's tabs: General, Index, Launcher, Assist,
    // Hotkey, Diagnostics.
    static constexpr int kGeneralTab = 0;
    static constexpr int kIndexTab = 1;
    static constexpr int kAssistTab = 3;

    virtual ~SettingsWindowLink() = default;
    // Selects `tab` (another position selects nothing new) and brings the
    // window to the front.
    virtual void show(int tab) = 0;
};

}  // namespace tarnix::shell
