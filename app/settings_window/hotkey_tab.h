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

class HotkeyTab final : public QWidget {
  public:
    struct Links {
        settings::SettingsStore* store = nullptr;   // required
        shell::HotkeyController* hotkey = nullptr;  // the program's global shortcut
        BaseKeysym baseKeysym;                      // how a key reads without modifiers
        // Opens the desktop's keyboard settings; none: the button is hidden.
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

// The desktop entry of the desktop's keyboard settings (GNOME, KDE, Xfce,
// MATE, Cinnamon, LXQt) found in the given applications folders, or nothing.
std::optional<std::string> keyboardSettingsEntry(const std::vector<std::string>& applicationDirs);

}  // namespace tarnix::settings_window
