/*
 * Maps pane titles and search words to the panel or module names of two desktop settings programs.
 * The desktop is worked out from the environment, then one static table is filtered by it: a row
 * without a name for that desktop is skipped. Each remaining row becomes a pane whose URL holds
 * the scheme and that name. Opening goes the other way: the URL is looked up in the same table for
 * the same desktop, and the matching row supplies the argument of the program to run. Both
 * directions pick the name through one helper, so a URL built for a desktop can be opened on it.
 */
#include "launcher/system/settings_panes.h"

#include <array>
#include <cstdlib>
#include <initializer_list>

#include "launcher/launcher_action.h"

namespace tarnix::launcher {

namespace {

constexpr const char* kSettings = "Settings";
// Also the title of a row in the other category, so the two uses must not be confused. Under this
// category GNOME has counterparts for camera, microphone and location, while KDE has none, so no
// pane of this category appears there.
constexpr const char* kPrivacy = "Privacy & Security";

// One pane as static data: plain pointers to literals, copied into owning strings when a
// SettingsPane is built. The two desktop names are independent, so a pane may exist on both
// desktops, on one or on neither.
struct PaneRow {
    const char* title;
    const char* category;
    const char* gnome;  // gnome-control-center panel; nullptr: none
    const char* kde;    // systemsettings module; nullptr: none
    const char* symbol;
    // An initializer_list does not own its elements. The arrays behind these lists live as long as
    // the table because the rows are initialised in place inside a static object; a row built in a
    // function and returned would be left with a dangling list.
    std::initializer_list<const char*> keywords;
};

// The designed table, in its order, with each desktop's counterpart. Panes of
// the other system's own services (its assistant, accounts, wallet, backups,
// device management, …) have none on either desktop.
const std::array<PaneRow, 51>& table() {
    // Built on the first call and kept until the program ends. The array size is written by hand
    // and has to follow the rows: too many rows do not compile, while a missing one would leave a
    // row of null pointers, which the lookups skip because it has no name for either desktop.
    // Names may repeat: on GNOME both Mouse and Trackpad open "mouse", and on KDE both Wi-Fi and
    // Network open "kcm_networkmanagement", so two panes can have the same URL.
    static const std::array<PaneRow, 51> rows{{
        {"Wi-Fi",
         kSettings,
         "wifi",
         "kcm_networkmanagement",
         "wifi",
         {"wifi", "wireless", "network", "hotspot"}},
        {"Bluetooth",
         kSettings,
         "bluetooth",
         "kcm_bluetooth",
         "wave.3.right",
         {"airpods", "pair", "devices"}},
        {"Network",
         kSettings,
         "network",
         "kcm_networkmanagement",
         "network",
         {"vpn", "firewall", "dns", "ethernet", "proxy"}},
        {"Battery",
         kSettings,
         "power",
         "kcm_powerdevilprofilesconfig",
         "battery.100",
         {"energy", "power", "low power mode", "charging"}},
        {"General",
         kSettings,
         "info-overview",
         "kcm_about-distro",
         "gearshape",
         {"about", "airdrop", "handoff", "login items", "storage", "startup disk", "time machine",
          "transfer", "reset", "autofill"}},
        {"Software Update",
         kSettings,
         nullptr,
         "kcm_updates",
         "arrow.triangle.2.circlepath",
         {"update", "macos", "upgrade"}},
        {"Storage", kSettings, nullptr, nullptr, "internaldrive", {"disk", "space", "free up"}},
        {"AirDrop & Handoff",
         kSettings,
         nullptr,
         nullptr,
         "square.and.arrow.up",
         {"airdrop", "handoff", "continuity"}},
        {"Login Items & Extensions",
         kSettings,
         nullptr,
         "kcm_autostart",
         "list.bullet.rectangle",
         {"startup", "launch at login", "extensions", "background"}},
        {"Date & Time",
         kSettings,
         "datetime",
         "kcm_clock",
         "clock",
         {"time zone", "clock", "24 hour"}},
        {"Language & Region",
         kSettings,
         "region",
         "kcm_regionandlang",
         "globe",
         {"language", "region", "locale", "temperature"}},
        {"Sharing",
         kSettings,
         "sharing",
         nullptr,
         "person.2",
         {"screen sharing", "file sharing", "remote login", "ssh", "hostname"}},
        {"Time Machine", kSettings, nullptr, nullptr, "clock.arrow.circlepath", {"backup"}},
        {"Startup Disk", kSettings, nullptr, nullptr, "externaldrive", {"boot"}},
        {"Transfer or Reset",
         kSettings,
         nullptr,
         nullptr,
         "arrow.up.arrow.down",
         {"erase", "migration"}},
        {"Accessibility",
         kSettings,
         "universal-access",
         "kcm_access",
         "accessibility",
         {"voiceover", "zoom", "display", "subtitles", "captions", "captioning", "spoken content",
          "switch control", "pointer", "hover text", "reduce motion", "contrast", "hearing",
          "vision", "motor"}},
        {"Appearance",
         kSettings,
         "background",
         "kcm_lookandfeel",
         "paintpalette",
         {"dark mode", "light", "accent color", "highlight", "sidebar", "theme"}},
        {"Control Center",
         kSettings,
         nullptr,
         nullptr,
         "switch.2",
         {"menu bar", "menubar", "clock", "modules", "battery percentage"}},
        {"Siri", kSettings, nullptr, nullptr, "mic", {"apple intelligence", "voice", "assistant"}},
        {"Desktop & Dock",
         kSettings,
         "multitasking",
         "kcm_kwin_virtualdesktops",
         "dock.rectangle",
         {"hot corners", "dock", "stage manager", "mission control", "widgets", "spaces", "windows",
          "tiling", "default web browser", "minimize", "magnification"}},
        {"Displays",
         kSettings,
         "display",
         "kcm_kscreen",
         "display",
         {"brightness", "resolution", "night shift", "true tone", "arrangement", "refresh rate",
          "monitor", "mirror", "screen"}},
        {"Search",
         kSettings,
         "search",
         "kcm_plasmasearch",
         "magnifyingglass",
         {"search", "privacy"}},
        {"Wallpaper",
         kSettings,
         "background",
         nullptr,
         "photo",
         {"desktop picture", "background", "screen saver", "screensaver"}},
        {"Notifications",
         kSettings,
         "notifications",
         "kcm_notifications",
         "bell",
         {"alerts", "badges", "banners", "do not disturb"}},
        {"Sound",
         kSettings,
         "sound",
         "kcm_pulseaudio",
         "speaker.wave.2",
         {"volume", "output", "input", "microphone", "alert", "balance", "speakers"}},
        {"Focus", kSettings, nullptr, nullptr, "moon", {"do not disturb", "dnd", "sleep", "work"}},
        {"Screen Time",
         kSettings,
         nullptr,
         nullptr,
         "hourglass",
         {"limits", "downtime", "app limits"}},
        {"Lock Screen",
         kSettings,
         "lock",
         "kcm_screenlocker",
         "lock.display",
         {"screen saver", "require password", "sleep", "login window"}},
        {"Privacy & Security",
         kSettings,
         nullptr,
         nullptr,
         "hand.raised",
         {"filevault", "firewall", "permissions", "security", "gatekeeper", "lockdown"}},
        {"Accessibility Access",
         kPrivacy,
         nullptr,
         nullptr,
         "hand.raised",
         {"accessibility", "permission", "control your computer"}},
        {"Full Disk Access",
         kPrivacy,
         nullptr,
         nullptr,
         "hand.raised",
         {"fda", "permission", "files"}},
        {"Files and Folders",
         kPrivacy,
         nullptr,
         nullptr,
         "hand.raised",
         {"permission", "documents", "desktop", "downloads"}},
        {"Screen & System Audio Recording",
         kPrivacy,
         nullptr,
         nullptr,
         "hand.raised",
         {"screen recording", "capture", "permission"}},
        {"Camera", kPrivacy, "camera", nullptr, "hand.raised", {"permission", "webcam"}},
        {"Microphone",
         kPrivacy,
         "microphone",
         nullptr,
         "hand.raised",
         {"permission", "audio input"}},
        {"Location Services", kPrivacy, "location", nullptr, "hand.raised", {"gps", "permission"}},
        {"Automation",
         kPrivacy,
         nullptr,
         nullptr,
         "hand.raised",
         {"apple events", "applescript", "permission"}},
        {"Input Monitoring", kPrivacy, nullptr, nullptr, "hand.raised", {"keyboard", "permission"}},
        {"Touch ID & Password",
         kSettings,
         nullptr,
         nullptr,
         "touchid",
         {"fingerprint", "password", "unlock", "apple watch"}},
        {"Users & Groups",
         kSettings,
         "user-accounts",
         "kcm_users",
         "person.crop.circle",
         {"accounts", "guest", "admin", "login"}},
        {"Internet Accounts",
         kSettings,
         "online-accounts",
         "kcm_kaccounts",
         "at",
         {"mail", "google", "icloud", "exchange"}},
        {"Game Center", kSettings, nullptr, nullptr, "gamecontroller", {}},
        {"Game Controllers",
         kSettings,
         nullptr,
         nullptr,
         "gamecontroller",
         {"controller", "gamepad"}},
        {"Wallet & Apple Pay", kSettings, nullptr, nullptr, "creditcard", {"apple pay", "cards"}},
        {"Keyboard",
         kSettings,
         "keyboard",
         "kcm_keyboard",
         "keyboard",
         {"shortcuts", "input sources", "dictation", "text replacement", "function keys",
          "key repeat", "modifier keys", "emoji"}},
        {"Mouse",
         kSettings,
         "mouse",
         "kcm_mouse",
         "computermouse",
         {"tracking speed", "scroll", "secondary click", "natural scrolling"}},
        {"Trackpad",
         kSettings,
         "mouse",
         "kcm_touchpad",
         "rectangle.and.hand.point.up.left",
         {"gestures", "tap to click", "force click", "scroll direction", "three finger drag"}},
        {"Printers & Scanners",
         kSettings,
         "printers",
         "kcm_printer_manager",
         "printer",
         {"print", "scan", "airprint"}},
        {"Apple Account",
         kSettings,
         nullptr,
         nullptr,
         "person.circle",
         {"apple id", "icloud", "subscriptions", "family"}},
        {"Family", kSettings, nullptr, nullptr, "person.3", {"family sharing", "child"}},
        {"Device Management",
         kSettings,
         nullptr,
         nullptr,
         "checkmark.shield",
         {"profiles", "mdm", "configuration"}},
    }};
    return rows;
}

// Null has two causes, a pane without a counterpart and a desktop that is neither GNOME nor KDE,
// and callers treat both as "not offered". They must test for it before building a string or
// comparing.
const char* paneName(const PaneRow& row, SettingsDesktop desktop) {
    switch (desktop) {
        case SettingsDesktop::gnome:
            return row.gnome;
        case SettingsDesktop::kde:
            return row.kde;
        case SettingsDesktop::other:
            return nullptr;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new desktop is added but not handled.
    return nullptr;
}

}  // namespace

// Walks the list from the left and lets the first known entry decide. For "ubuntu:GNOME" the first
// name is "ubuntu", which matches nothing; seven characters are dropped, and the remaining "GNOME"
// gives gnome. Names are compared whole and with case, so "gnome" is not recognised, and an empty
// value gives other.
SettingsDesktop settingsDesktop(std::string_view currentDesktop) {
    std::string_view rest = currentDesktop;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        // For the last entry colon is npos, and substr then takes everything that is left.
        const std::string_view name = rest.substr(0, colon);
        if (name == "GNOME" || name == "Unity") return SettingsDesktop::gnome;
        if (name == "KDE") return SettingsDesktop::kde;
        // Needed to end the loop: npos + 1 wraps to 0, so remove_prefix would drop nothing and the
        // same entry would be read forever.
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return SettingsDesktop::other;
}

SettingsDesktop currentSettingsDesktop() {
    const char* value = std::getenv("XDG_CURRENT_DESKTOP");
    // An unset variable gives a null pointer, from which a string_view must not be built; the
    // empty text leads to other instead.
    return settingsDesktop(value ? value : "");
}

// The same row gets a different URL on each desktop: Wi-Fi becomes "settings:wifi" on GNOME and
// "settings:kcm_networkmanagement" on KDE. A URL is therefore tied to the desktop it was built
// for.
std::vector<SettingsPane> SettingsPanes::all(SettingsDesktop desktop) {
    std::vector<SettingsPane> panes;
    for (const PaneRow& row : table()) {
        const char* name = paneName(row, desktop);
        // Has to come before the URL is put together, since appending a null pointer to a string
        // is undefined.
        if (!name) continue;
        SettingsPane pane{
            row.title, row.category, std::string(kSettingsPaneScheme) + ":" + name, {}, row.symbol};
        for (const char* k : row.keywords) pane.keywords.emplace_back(k);
        panes.push_back(std::move(pane));
    }
    return panes;
}

// The desktop is read from the environment at the first call; a later change of the variable has
// no effect. The list is static, so the returned reference stays valid while the program runs.
const std::vector<SettingsPane>& SettingsPanes::current() {
    static const std::vector<SettingsPane> panes = all(currentSettingsDesktop());
    return panes;
}

// Turns a URL back into a command by searching the table, not by trusting its text. On GNOME
// "settings:wifi" gives gnome-control-center with "wifi"; on KDE the same URL gives none, because
// no row has a module of that name. For other desktops the result is none for any URL.
std::optional<std::vector<std::string>> SettingsPanes::command(std::string_view url,
                                                               SettingsDesktop desktop) {
    const std::string prefix = std::string(kSettingsPaneScheme) + ":";
    if (!url.starts_with(prefix)) return std::nullopt;
    // The prefix test above guarantees the length, so substr cannot throw. A URL that is only the
    // prefix leaves an empty name, which matches no row.
    const std::string_view name = url.substr(prefix.size());
    for (const PaneRow& row : table()) {
        const char* own = paneName(row, desktop);
        // The null test must stay first, as comparing a string_view with a null pointer is
        // undefined. Where two rows share a name the first one wins, which makes no difference
        // because the command is the same.
        if (!own || name != own) continue;
        if (desktop == SettingsDesktop::gnome)
            return std::vector<std::string>{"gnome-control-center", own};
        // Only kde can get here: gnome has returned above, and for other desktops the name was
        // null.
        return std::vector<std::string>{"systemsettings", own};
    }
    return std::nullopt;
}

}  // namespace tarnix::launcher
