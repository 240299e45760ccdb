// The desktop's settings panes the launcher opens directly: a fixed table of
// panes with the words a user may type for each, mapped to the desktop's
// settings program (GNOME's gnome-control-center PANEL, KDE's systemsettings
// MODULE, chosen by XDG_CURRENT_DESKTOP). A pane without a counterpart on
// the running desktop is not offered. A pane's URL is "settings:" followed
// by its panel or module name; opening it runs the desktop's program with
// that name as its one argument.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix::launcher {

enum class SettingsDesktop { gnome, kde, other };

struct SettingsPane {
    std::string title;
    std::string category;  // "Settings", or "Privacy & Security" for the permission panes
    std::string url;       // "settings:" + the desktop's panel or module name
    std::vector<std::string> keywords;
    std::string symbol;
    bool operator==(const SettingsPane&) const = default;
};

// The desktop of an XDG_CURRENT_DESKTOP value (a colon-separated list).
SettingsDesktop settingsDesktop(std::string_view currentDesktop);
// The same for this process's environment.
SettingsDesktop currentSettingsDesktop();

struct SettingsPanes {
    // The panes the desktop has, in table order; none for other desktops.
    static std::vector<SettingsPane> all(SettingsDesktop desktop);
    // The panes of this process's desktop, built once.
    static const std::vector<SettingsPane>& current();
    // The argv that opens a pane's URL on the desktop; none when the URL
    // names no pane that desktop has (so no other program is ever run).
    static std::optional<std::vector<std::string>> command(std::string_view url,
                                                           SettingsDesktop desktop);
};

}  // namespace tarnix::launcher
