// The Hotkey tab: the recorder of the global shortcut, the line that says
// how its registration went, and the buttons that set Ctrl+Space or go back
// to Alt+Space.
//
// The tab never grabs a key itself. It stores the chord in the settings and
// tells the hotkey controller when a recording starts and ends (so the old
// shortcut steps aside and reaches the recorder); the controller grabs the
// saved chord and reports the result, which the tab turns into its status
// line before showing the chord really in force. Main thread only.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings_window/hotkey_recorder.h"

class QLabel;

namespace tarnix::settings {
class SettingsStore;
}
namespace tarnix::shell {
class HotkeyController;
struct HotkeyRegisterResult;
}  // namespace tarnix::shell

namespace tarnix::settings_window {

// Where the running desktop keeps the shortcuts that can hold the one Tarnix
// wants: the place the hint names, the desktop entries that open it (first
// found wins), and what that desktop takes by itself.
struct ShortcutSettings {
    std::string place;  // empty: a desktop we do not know
    std::vector<std::string> entries;
    std::string note;
};
// For the desktops XDG_CURRENT_DESKTOP names (a colon-separated list, the
// first one known decides).
ShortcutSettings shortcutSettingsFor(std::string_view currentDesktop);
// The hint under "Use Tarnix instead of the desktop's search".
std::string shortcutHint(const ShortcutSettings& shortcuts);

class HotkeyTab final : public QWidget {
  public:
    struct Links {
        settings::SettingsStore* store = nullptr;   // required
        shell::HotkeyController* hotkey = nullptr;  // the program's global shortcut
        BaseKeysym baseKeysym;                      // how a key reads without modifiers
        // The running desktop's place for shortcuts, named in the hint.
        ShortcutSettings shortcuts;
        // Opens that place; none: the button is hidden.
        std::function<void()> openKeyboardSettings;
    };

    explicit HotkeyTab(Links links, QWidget* parent = nullptr);

    // The status line for a registration result.
    static QString registerMessage(const shell::HotkeyRegisterResult& result);

    HotkeyRecorder* recorder() const { return recorder_; }
    QString statusText() const;

    void useControlSpace();
    void resetShortcut();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void record(std::uint32_t keyCode, std::uint32_t modifiers);
    void setButtonChord(std::uint32_t modifiers);
    void showSavedChord();

    Links links_;
    HotkeyRecorder* recorder_;
    QLabel* statusLabel_;
};

// The first of `entries` found in the given applications folders, or nothing.
std::optional<std::string> keyboardSettingsEntry(const std::vector<std::string>& applicationDirs,
                                                 const std::vector<std::string>& entries);

}  // namespace tarnix::settings_window
