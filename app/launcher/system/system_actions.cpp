/*
 * Describes the launcher's system actions and carries them out through a SystemRunner, so programs
 * and D-Bus calls are reached by way of that interface. A static table gives each action its raw
 * name, title and symbol, while separate switches decide whether it needs a confirmation and
 * whether the panel hides first. The flow at the end ties these together: confirm, hide, perform,
 * then count the use or beep, and last show the message. Performing yields a LauncherOutcome with
 * an optional message and a failed flag. Several actions choose their program or bus service by
 * the desktop's name.
 */
#include "launcher/system/system_actions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace tarnix::launcher {

namespace {

using SysAction = SystemAction;

// The text fields are views of string literals, so rows can be constexpr and views handed out from
// them stay valid.
struct Row {
    SysAction action;
    std::string_view raw;
    std::string_view title;
    std::string_view symbol;
};

// The order is part of the contract: row() uses the enumerator's value as the index, so each row
// must stand at the position of its action in SystemAction. A row out of place would give an
// action another one's title and raw name.
constexpr std::array<Row, 22> kRows{{
    {SysAction::volume0, "volume0", "Set Volume to 0%", "speaker.slash"},
    {SysAction::volume25, "volume25", "Set Volume to 25%", "speaker.wave.1"},
    {SysAction::volume50, "volume50", "Set Volume to 50%", "speaker.wave.2"},
    {SysAction::volume75, "volume75", "Set Volume to 75%", "speaker.wave.3"},
    {SysAction::volume100, "volume100", "Set Volume to 100%", "speaker.wave.3"},
    {SysAction::mute, "mute", "Mute", "speaker.slash"},
    {SysAction::unmute, "unmute", "Unmute", "speaker.wave.2"},
    {SysAction::sleepDisplays, "sleepDisplays", "Sleep Displays", "display"},
    {SysAction::sleep, "sleep", "Sleep", "moon.zzz"},
    {SysAction::lockScreen, "lockScreen", "Lock Screen", "lock"},
    {SysAction::screenSaver, "screenSaver", "Start Screen Saver", "sparkles.tv"},
    {SysAction::toggleDarkMode, "toggleDarkMode", "Toggle Dark Mode", "circle.lefthalf.filled"},
    {SysAction::emptyTrash, "emptyTrash", "Empty Trash", "trash"},
    {SysAction::openTrash, "openTrash", "Open Trash", "trash"},
    {SysAction::ejectDisks, "ejectDisks", "Eject All Disks", "eject"},
    {SysAction::quitAllApps, "quitAllApps", "Quit All Applications", "xmark.square"},
    {SysAction::restart, "restart", "Restart", "arrow.counterclockwise.circle"},
    {SysAction::shutDown, "shutDown", "Shut Down", "power"},
    {SysAction::logOut, "logOut", "Log Out", "rectangle.portrait.and.arrow.right"},
    {SysAction::toggleHiddenFiles, "toggleHiddenFiles", "Toggle Hidden Files in the File Manager",
     "eye"},
    {SysAction::clearClipboard, "clearClipboard", "Clear Clipboard", "doc.on.clipboard"},
    {SysAction::captureArea, "captureArea", "Capture Screen Area to Clipboard",
     "camera.viewfinder"},
}};

// Taken from kRows at compile time, so the list of actions cannot differ from the table in content
// or order.
constexpr std::array<SysAction, 22> kAll = [] {
    std::array<SysAction, 22> all{};
    for (std::size_t i = 0; i < kRows.size(); ++i) all[i] = kRows[i].action;
    return all;
}();

// A direct index without a range check: the action must be one of the enumerators that have a row.
const Row& row(SysAction action) {
    return kRows[static_cast<std::size_t>(action)];
}

using Call = SystemRunner::DBusCall;

// The leading true selects the system bus, where logind lives; the screen saver service below is
// on the session bus and passes false.
Call login1(const char* method, QVariantList arguments) {
    return {true,
            "org.freedesktop.login1",
            "/org/freedesktop/login1",
            "org.freedesktop.login1.Manager",
            method,
            std::move(arguments)};
}

Call screenSaverCall(const char* method, QVariantList arguments = {}) {
    return {false,
            "org.freedesktop.ScreenSaver",
            "/org/freedesktop/ScreenSaver",
            "org.freedesktop.ScreenSaver",
            method,
            std::move(arguments)};
}

bool isDesktop(const SystemRunner& runner, std::string_view name) {
    // XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME").
    const std::string desktops = runner.desktop();
    // The view points into the local string above. Building it straight from the runner's
    // temporary result would leave it dangling.
    std::string_view rest = desktops;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        // Whole entries are compared, with case: "ubuntu:GNOME" matches "ubuntu" and "GNOME", but
        // not "gnome" or "ubuntu:GNOME".
        if (rest.substr(0, colon) == name) return true;
        // Without this the last entry would repeat forever, since npos + 1 is 0 and nothing would
        // be removed.
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

// An error text from the runner means failure and no value means success, so the optional reads
// the opposite way from most. The error itself becomes the message shown.
LauncherOutcome fromCall(const std::optional<std::string>& error,
                         std::optional<std::string> success = {}) {
    if (error) return {*error, true};
    return {std::move(success), false};
}

// Success here means that the program was started, not that it did its work. The argv must not be
// empty, because the failure message names its first element.
LauncherOutcome started(SystemRunner& runner, const std::vector<std::string>& argv,
                        std::optional<std::string> success = {}) {
    if (runner.start(argv)) return {std::move(success), false};
    return {"Could not run " + argv.front(), true};
}

// Runs a fallback program to its end and judges it by its exit status: a
// detached start would report success whether or not anything happened.
LauncherOutcome ranToEnd(SystemRunner& runner, const std::vector<std::string>& argv,
                         std::string failure) {
    // Only the presence of an output counts; a program that prints nothing still succeeds.
    if (runner.output(argv)) return {};
    return {std::move(failure), true};
}

// The percentage is sent without a sign, so pactl sets it as an absolute level: 25 becomes "25%"
// and the message "Volume 25%".
LauncherOutcome setVolume(SystemRunner& runner, int percent) {
    const std::string text = std::to_string(percent) + "%";
    return started(runner, {"pactl", "set-sink-volume", "@DEFAULT_SINK@", text}, "Volume " + text);
}

// GNOME's colour scheme, which the desktop portal hands on: GNOME itself,
// GTK 4 applications and Tarnix follow it. The current preference, or none
// without GNOME's settings.
std::optional<bool> prefersDark(SystemRunner& runner) {
    const std::optional<std::string> current =
        runner.output({"gsettings", "get", "org.gnome.desktop.interface", "color-scheme"});
    if (!current) return std::nullopt;
    // gsettings prints the value in quotes and with a line end, so the text is searched rather
    // than compared. Both 'default' and 'prefer-light' count as not dark.
    return current->find("prefer-dark") != std::string::npos;
}

// Only builds the argv, so callers decide how to run it. Leaving dark mode writes "default", not
// "prefer-light".
std::vector<std::string> setColorScheme(bool dark) {
    return {"gsettings", "set", "org.gnome.desktop.interface", "color-scheme",
            dark ? "prefer-dark" : "default"};
}

// Any one of these names in the list is enough. Xfce is not among them because toggleDarkMode
// handles it earlier.
bool isGnomeFamily(const SystemRunner& runner) {
    for (const char* name : {"GNOME", "ubuntu", "Unity", "Budgie", "Pantheon"})
        if (isDesktop(runner, name)) return true;
    return false;
}

// Program output ends with a line break, and with it "Adwaita-dark" would not pass the suffix test
// in toggleXfceDarkMode. The casts to unsigned char matter because isspace is undefined for
// negative values, which bytes beyond ASCII may have.
std::string trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}

// Xfce keeps its look in xfconf: the GTK theme of the xsettings channel,
// which Thunar, Mousepad and the panel follow. Its dark variant is the
// theme's "-dark" sibling ("Adwaita-dark", "Greybird-dark") when one is
// installed; GNOME's colour scheme follows as well, for the applications
// that read it.
LauncherOutcome toggleXfceDarkMode(SystemRunner& runner) {
    // The reading command is also the base of the writing one, which adds "-s" and the new theme,
    // so both address the same property.
    const std::vector<std::string> property{"xfconf-query", "-c", "xsettings", "-p",
                                            "/Net/ThemeName"};
    const std::optional<std::string> answer = runner.output(property);
    if (!answer)
        return {"Dark mode was not switched: Xfce's settings (xfconf-query) did not answer", true};
    const std::string theme = trimmed(*answer);
    std::vector<std::string> candidates;
    // The direction comes from the theme's name alone: "Adwaita-dark" leads to the light
    // "Adwaita", while "Adwaita" tries "Adwaita-dark" and then "Adwaita-Dark".
    bool toDark = true;
    for (const char* suffix : {"-dark", "-Dark"}) {
        // The size test requires something before the suffix, so that stripping it never gives an
        // empty theme name.
        if (theme.size() > std::strlen(suffix) && theme.ends_with(suffix)) {
            toDark = false;
            candidates.push_back(theme.substr(0, theme.size() - std::strlen(suffix)));
        }
    }
    if (toDark) candidates = {theme + "-dark", theme + "-Dark"};
    // The first installed candidate wins. Without one nothing is written, so the desktop is never
    // set to a theme that it lacks.
    const auto next = std::find_if(candidates.begin(), candidates.end(),
                                   [&](const std::string& t) { return runner.themeInstalled(t); });
    if (next == candidates.end())
        return {toDark ? "This desktop's appearance is not switched: the " + theme +
                             " theme has no dark variant installed"
                       : "This desktop's appearance is not switched: the light variant of " +
                             theme + " is not installed",
                true};
    std::vector<std::string> set = property;
    set.insert(set.end(), {"-s", *next});
    // Run to its end rather than just started, so a refused change is reported.
    if (!runner.output(set)) return {"Could not switch Xfce's theme to " + *next, true};
    // Only asks whether GNOME's setting can be read; its value is ignored. The scheme is set to
    // the direction the theme took instead of being toggled by itself, so the two end up alike.
    // The result is not checked, as the theme has already changed.
    if (prefersDark(runner)) runner.start(setColorScheme(toDark));
    return {};
}

// Xfce is tested first because it switches by theme. GNOME's relatives and the remaining desktops
// both flip the colour scheme but differ in the messages they give.
LauncherOutcome toggleDarkMode(SystemRunner& runner) {
    if (isDesktop(runner, "XFCE")) return toggleXfceDarkMode(runner);
    const std::optional<bool> dark = prefersDark(runner);
    if (isGnomeFamily(runner)) {
        // This must precede the dereference below: no value means that the setting could not be
        // read, and there is nothing to invert.
        if (!dark) return {"Dark mode was not switched: GNOME's settings did not answer", true};
        return started(runner, setColorScheme(!*dark));
    }
    // Another desktop: its own theme is not ours to switch. What follows
    // GNOME's colour scheme (GTK 4 applications, Tarnix) still can be, and
    // the message says where the switch ends.
    if (!dark)
        return {"This desktop's appearance is not switched: Tarnix switches GNOME's and Xfce's",
                true};
    LauncherOutcome outcome = started(runner, setColorScheme(!*dark));
    if (outcome.failed) return outcome;
    // The value of dark is the one from before the switch, so a desktop that was dark gets the
    // "Light" message.
    return {std::string(*dark ? "Light" : "Dark") +
                " mode set for apps that follow GNOME's colour scheme; this desktop's own "
                "theme is not switched",
            false};
}

// The file chooser's and the file manager's shared setting (GTK 4 and 3).
LauncherOutcome toggleHiddenFiles(SystemRunner& runner) {
    const char* gtk4 = "org.gtk.gtk4.Settings.FileChooser";
    const std::optional<std::string> current =
        runner.output({"gsettings", "get", gtk4, "show-hidden"});
    if (!current)
        return {"Hidden files can only be switched on desktops with GTK's settings", true};
    const bool shown = current->find("true") == std::string::npos;  // the new state
    const std::string value = shown ? "true" : "false";
    // The GTK 4 setting decides the outcome. If this command cannot be started, the GTK 3 one is
    // left alone.
    LauncherOutcome outcome = started(runner, {"gsettings", "set", gtk4, "show-hidden", value});
    if (outcome.failed) return outcome;
    // Gets the same value instead of its own toggle, which brings the two settings together even
    // if they differed before. Its result is ignored, because not every system has this schema.
    runner.start({"gsettings", "set", "org.gtk.Settings.FileChooser", "show-hidden", value});
    return {shown ? "Hidden files shown" : "Hidden files hidden", false};
}

// The session manager of the desktop asks the applications to quit. Without
// one nothing is ended: ending the session directly would close the
// applications without asking them, losing their unsaved work.
LauncherOutcome logOut(SystemRunner& runner) {
    if (isDesktop(runner, "KDE"))
        return fromCall(runner.call(
            {false, "org.kde.Shutdown", "/Shutdown", "org.kde.Shutdown", "logout", {}}));
    if (isDesktop(runner, "XFCE")) return started(runner, {"xfce4-session-logout", "--logout"});
    // Tried on every desktop other than KDE and Xfce, not just on GNOME. The 1u keeps the argument
    // an unsigned integer, as the D-Bus method's signature requires; a plain 1 would be sent as a
    // signed one.
    const Call gnome{false,
                     "org.gnome.SessionManager",
                     "/org/gnome/SessionManager",
                     "org.gnome.SessionManager",
                     "Logout",
                     {QVariant::fromValue(1u)}};
    // No error means that the request was accepted. Otherwise the bus error is replaced by a
    // message that says what it means for the user.
    if (!runner.call(gnome)) return {};
    return {"Could not log out: no session manager answered to ask the apps to quit", true};
}

LauncherOutcome captureArea(SystemRunner& runner) {
    // The default for any desktop not named below, whether or not it is GNOME.
    std::vector<std::string> argv{"gnome-screenshot", "--area", "--clipboard"};
    if (isDesktop(runner, "KDE"))
        argv = {"spectacle", "--region", "--background", "--clipboard"};
    else if (isDesktop(runner, "XFCE"))
        argv = {"xfce4-screenshooter", "--region", "--clipboard"};
    // Returns as soon as the program has started, while the user may still be selecting the area,
    // so no message claims that a capture was made.
    if (runner.start(argv)) return {};
    return {"Could not start " + argv.front(), true};
}

}  // namespace

// The span refers to a static array and stays valid for the whole run.
std::span<const SystemAction> allSystemActions() {
    return kAll;
}

std::string_view rawValue(SystemAction action) {
    return row(action).raw;
}

// The inverse of rawValue, by exact text: "mute" is found, "Mute" is not. Unknown names give none,
// so stored or typed text can be tested with it.
std::optional<SystemAction> systemActionFromRawValue(std::string_view raw) {
    for (const Row& r : kRows)
        if (r.raw == raw) return r.action;
    return std::nullopt;
}

std::string systemActionTitle(SystemAction action) {
    return std::string(row(action).title);
}

std::string systemActionSymbol(SystemAction action) {
    return std::string(row(action).symbol);
}

// The one place that decides which actions need consent: those that delete the Trash for good or
// end applications or the session. An action added to the enum falls to the default and runs
// without asking unless it gets a case here.
std::optional<Confirmation> confirmation(SystemAction action) {
    const std::string quitFirst = "Open apps are asked to quit first.";
    switch (action) {
        case SysAction::emptyTrash:
            return Confirmation{"Empty the Trash?",
                                "Everything in the Trash is deleted permanently.", "Empty Trash"};
        case SysAction::quitAllApps:
            return Confirmation{
                "Quit all applications?",
                "Apps with unsaved changes will ask before closing. The file manager stays open.",
                "Quit All"};
        case SysAction::restart:
            return Confirmation{"Restart this computer?", quitFirst, "Restart"};
        case SysAction::shutDown:
            return Confirmation{"Shut down this computer?", quitFirst, "Shut Down"};
        case SysAction::logOut:
            return Confirmation{"Log out?", quitFirst, "Log Out"};
        default:
            return std::nullopt;
    }
}

// Derived from confirmation(), so the answer cannot differ from whether a dialog is shown.
bool asksFirst(SystemAction action) noexcept {
    return confirmation(action).has_value();
}

// Lists the actions that take over or change the screen or end things, where an open panel would
// be in the way; a screen capture, for instance, could include it. Actions not listed leave the
// panel up, so their message can appear in its footer.
bool hidesPanelFirst(SystemAction action) {
    switch (action) {
        case SysAction::sleepDisplays:
        case SysAction::sleep:
        case SysAction::lockScreen:
        case SysAction::screenSaver:
        case SysAction::toggleDarkMode:
        case SysAction::quitAllApps:
        case SysAction::restart:
        case SysAction::shutDown:
        case SysAction::logOut:
        case SysAction::captureArea:
            return true;
        default:
            return false;
    }
}

// Acts at once, without asking: consent for the actions that need it has to be obtained
// beforehand, as SystemActionFlow::run does.
LauncherOutcome perform(SystemAction action, SystemRunner& runner) {
    switch (action) {
        case SysAction::volume0:
            return setVolume(runner, 0);
        case SysAction::volume25:
            return setVolume(runner, 25);
        case SysAction::volume50:
            return setVolume(runner, 50);
        case SysAction::volume75:
            return setVolume(runner, 75);
        case SysAction::volume100:
            return setVolume(runner, 100);
        case SysAction::mute:
            return started(runner, {"pactl", "set-sink-mute", "@DEFAULT_SINK@", "1"}, "Muted");
        case SysAction::unmute:
            return started(runner, {"pactl", "set-sink-mute", "@DEFAULT_SINK@", "0"}, "Unmuted");
        case SysAction::sleepDisplays:
            return started(runner, {"xset", "dpms", "force", "off"});
        case SysAction::sleep:
            // The argument is logind's interactive flag, which lets the system ask the user for
            // authorization where its policy demands it. Restart and shut down pass it too.
            return fromCall(runner.call(login1("Suspend", {true})));
        case SysAction::lockScreen:
            // The desktop's screen saver locks; without one, logind asks the
            // session's locker.
            if (!runner.call(screenSaverCall("Lock"))) return {};
            return ranToEnd(runner, {"loginctl", "lock-session"},
                            "Could not lock the screen: no screen locker answered");
        case SysAction::screenSaver:
            // Same pattern as for locking: no error ends the case, and only a failed call leads to
            // the fallback program.
            if (!runner.call(screenSaverCall("SetActive", {true}))) return {};
            return ranToEnd(runner, {"xdg-screensaver", "activate"},
                            "Could not start the screen saver: none answered");
        case SysAction::toggleDarkMode:
            return toggleDarkMode(runner);
        case SysAction::emptyTrash:
            // The success text is used only when the runner returns no error; otherwise its error
            // is shown.
            return fromCall(runner.emptyTrash(), "Trash emptied");
        case SysAction::openTrash:
            if (runner.openTrash()) return {};
            return {"Could not open the Trash", true};
        case SysAction::ejectDisks: {
            const int count = runner.ejectDisks();
            // Finding nothing to eject is not a failure, so the flow still counts it as a use.
            return {count > 0 ? "Disks ejected" : "No disks to eject", false};
        }
        case SysAction::quitAllApps: {
            const int count = runner.askApplicationsToQuit();
            // Only a count of 1 takes the singular: "Asked 1 app to quit", but "Asked 0 apps to
            // quit".
            return {"Asked " + std::to_string(count) + (count == 1 ? " app" : " apps") + " to quit",
                    false};
        }
        case SysAction::restart:
            return fromCall(runner.call(login1("Reboot", {true})));
        case SysAction::shutDown:
            return fromCall(runner.call(login1("PowerOff", {true})));
        case SysAction::logOut:
            return logOut(runner);
        case SysAction::toggleHiddenFiles:
            return toggleHiddenFiles(runner);
        case SysAction::clearClipboard:
            runner.clearClipboard();
            return {"Clipboard cleared", false};
        case SysAction::captureArea:
            return captureArea(runner);
    }
    // Every case above returns, so this serves a value outside the enumerators.
    return {"Action failed", true};
}

// The host and the runner are kept by reference and must outlive the flow. The use counts are
// optional: with a null pointer actions run but are not counted.
SystemActionFlow::SystemActionFlow(SystemActionHost& host, SystemRunner& runner, RowUses* uses)
    : host_(host), runner_(runner), uses_(uses) {}

void SystemActionFlow::run(SystemAction action, const std::string& rowId) {
    // The host is asked only if the action has a confirmation. A refusal brings the panel back and
    // stops before anything is performed, counted or announced.
    if (const std::optional<Confirmation> c = confirmation(action); c && !host_.confirm(*c)) {
        host_.showPanelAgain();
        return;
    }
    // Hidden before the action runs, not after, so that the panel is out of the way when the
    // screen locks, sleeps or is captured.
    if (hidesPanelFirst(action)) host_.hidePanel();
    const LauncherOutcome outcome = perform(action, runner_);
    // Only an action that was done is counted and remembered.
    if (outcome.failed) {
        // A failed action skips finishAction and leaves no trace in the counts or the activity,
        // but its message is still shown below.
        host_.beep();
    } else {
        if (uses_) uses_->record(rowId);
        host_.recordActivity(action);
        host_.finishAction();
    }
    // Actions such as locking succeed without a message and end quietly here.
    if (!outcome.message) return;
    // Asked only now, because hiding the panel or finishing the action may have changed the
    // answer. A failed sleep, whose panel was hidden first, can thus still report its error
    // outside the panel.
    if (host_.panelVisible())
        host_.showFooterMessage(*outcome.message);
    else
        host_.showHud(*outcome.message);
    // Runs for both ways of showing the message, so an announcement does not depend on the panel.
    host_.announce(*outcome.message);
}

}  // namespace tarnix::launcher
