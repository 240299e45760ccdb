/*
 * Tests how a launcher action reaches the system and how its result comes back to the panel. The
 * perform() tests load a recording runner with canned outputs, errors and settings, run one
 * action, then compare the outcome with the programs and D-Bus calls the runner noted, so the
 * machine itself is left alone. The flow test adds a recording panel whose single log shows the
 * order of asking, hiding, recording and reporting. Recorders keep their state between calls, so a
 * test that reuses one builds on what its earlier lines set. The last test covers the settings
 * panes offered on each desktop and the commands their URLs turn into.
 */
#include "launcher/system/system_actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "launcher/system/recording_system_runner.h"
#include "launcher/system/settings_panes.h"

namespace tarnix::launcher {
namespace {

using Argv = std::vector<std::string>;

// Walks the whole table so that a new action cannot be added without a raw value that round-trips
// and a title. The count, the first and last case and the number of confirmations are fixed here
// and have to change together with the table.
TEST(SystemActionTable, RawValuesTitlesAndConfirmations) {
    // Asserted rather than expected, because front() and back() on an empty span are undefined.
    ASSERT_EQ(allSystemActions().size(), 22u);
    EXPECT_EQ(allSystemActions().front(), SystemAction::volume0);
    EXPECT_EQ(allSystemActions().back(), SystemAction::captureArea);
    int confirmed = 0;
    for (const SystemAction a : allSystemActions()) {
        EXPECT_EQ(systemActionFromRawValue(rawValue(a)), a) << rawValue(a);
        EXPECT_FALSE(systemActionTitle(a).empty());
        if (confirmation(a)) ++confirmed;
        // asksFirst() and confirmation() are separate functions that must agree for each action:
        // one says whether a question comes, the other supplies its text.
        EXPECT_EQ(asksFirst(a), confirmation(a).has_value());
    }
    EXPECT_EQ(confirmed, 5);
    // Near misses: "Mute" differs from "mute" only in case, "volume" is just the start of names
    // such as "volume50", and the empty name matches nothing.
    for (const char* raw : {"Mute", "volume", ""})
        EXPECT_FALSE(systemActionFromRawValue(raw)) << raw;
    // Symbols are not unique. The two loudest levels share one, and volume 0 looks the same as
    // mute, so a symbol cannot identify an action.
    EXPECT_EQ(systemActionSymbol(SystemAction::volume75),
              systemActionSymbol(SystemAction::volume100));
    EXPECT_EQ(systemActionSymbol(SystemAction::volume0), systemActionSymbol(SystemAction::mute));
    // The extra parentheses are needed because the preprocessor does not treat braces as grouping
    // and would split the macro's arguments at the commas.
    EXPECT_EQ(
        confirmation(SystemAction::restart),
        (Confirmation{"Restart this computer?", "Open apps are asked to quit first.", "Restart"}));
    EXPECT_TRUE(hidesPanelFirst(SystemAction::lockScreen));
    EXPECT_FALSE(hidesPanelFirst(SystemAction::mute));
}

// Each row names either a program or a D-Bus method, and the facility that is not named must stay
// untouched. For volume50 that means one pactl start with "50%" and no D-Bus call; for sleep, one
// Suspend call and no program.
TEST(SystemActionPerform, EachActionReachesItsFacility) {
    struct Case {
        SystemAction action;
        // Empty when the action must start no program.
        Argv started;
        std::string method;  // the D-Bus method called, if any
        // None means the action succeeds silently, which is different from an empty message.
        std::optional<std::string> message;
    } cases[] = {
        {SystemAction::volume50,
         {"pactl", "set-sink-volume", "@DEFAULT_SINK@", "50%"},
         "",
         "Volume 50%"},
        {SystemAction::mute, {"pactl", "set-sink-mute", "@DEFAULT_SINK@", "1"}, "", "Muted"},
        {SystemAction::unmute, {"pactl", "set-sink-mute", "@DEFAULT_SINK@", "0"}, "", "Unmuted"},
        {SystemAction::sleepDisplays, {"xset", "dpms", "force", "off"}, "", std::nullopt},
        {SystemAction::sleep, {}, "Suspend", std::nullopt},
        {SystemAction::lockScreen, {}, "Lock", std::nullopt},
        {SystemAction::screenSaver, {}, "SetActive", std::nullopt},
        {SystemAction::restart, {}, "Reboot", std::nullopt},
        {SystemAction::shutDown, {}, "PowerOff", std::nullopt},
        {SystemAction::logOut, {}, "Logout", std::nullopt},
        {SystemAction::captureArea,
         {"gnome-screenshot", "--area", "--clipboard"},
         "",
         std::nullopt},
    };
    for (const Case& c : cases) {
        // A fresh runner for each row, so that its lists hold only what this action did.
        RecordingSystemRunner runner;
        const LauncherOutcome outcome = perform(c.action, runner);
        EXPECT_FALSE(outcome.failed) << rawValue(c.action);
        EXPECT_EQ(outcome.message, c.message) << rawValue(c.action);
        // An empty argv needs its own branch: wrapping it in a list would expect one start with no
        // arguments instead of no start at all.
        if (c.started.empty())
            EXPECT_TRUE(runner.started.empty()) << rawValue(c.action);
        else
            EXPECT_EQ(runner.started, std::vector<Argv>{c.started}) << rawValue(c.action);
        if (c.method.empty()) {
            EXPECT_TRUE(runner.calls.empty()) << rawValue(c.action);
        } else {
            // Stops the test here if there was no call, since calls[0] would then read past the
            // end.
            ASSERT_EQ(runner.calls.size(), 1u) << rawValue(c.action);
            EXPECT_EQ(runner.calls[0].method, c.method);
        }
    }
}

TEST(SystemActionPerform, PowerActionsGoToLogindWhichAsksPolkit) {
    RecordingSystemRunner runner;
    perform(SystemAction::shutDown, runner);
    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_TRUE(runner.calls[0].systemBus);
    EXPECT_EQ(runner.calls[0].service, "org.freedesktop.login1");
    // One boolean argument, which lets logind ask the user for authorisation through polkit
    // instead of refusing outright.
    EXPECT_EQ(runner.calls[0].arguments, QVariantList{true});  // interactive
    // Errors are keyed by method name. The same runner is used again, so the second shutDown meets
    // the refusal, and its text has to come through unchanged as the outcome's message.
    runner.callErrors["PowerOff"] = "Access denied";
    const LauncherOutcome refused = perform(SystemAction::shutDown, runner);
    EXPECT_TRUE(refused.failed);
    EXPECT_EQ(refused.message, "Access denied");
}

TEST(SystemActionPerform, FallbacksAndFailures) {
    RecordingSystemRunner runner;
    // No screen saver service: logind asks the session's locker, and its
    // exit status says whether that worked.
    runner.callErrors["Lock"] = "not provided";
    // The presence of the entry, not its text, stands for exit status 0. Without one the command
    // counts as failed, as the next test relies on.
    runner.outputs["loginctl lock-session"] = "";
    EXPECT_FALSE(perform(SystemAction::lockScreen, runner).failed);
    // The fallback has to go through output(), which waits for the exit status. start() does not
    // wait, so it could not tell whether the session was locked.
    EXPECT_EQ(runner.ran, (std::vector<Argv>{{"loginctl", "lock-session"}}));
    EXPECT_TRUE(runner.started.empty());

    // Stays in force for the rest of this runner's use, so both the volume and the capture action
    // below fail to start their program.
    runner.startWorks = false;
    const LauncherOutcome volume = perform(SystemAction::volume0, runner);
    EXPECT_TRUE(volume.failed);
    EXPECT_EQ(volume.message, "Could not run pactl");
    // The desktop name may be a colon-separated list; the KDE entry in it selects spectacle in
    // place of gnome-screenshot.
    runner.desktopName = "ubuntu:KDE";
    EXPECT_EQ(perform(SystemAction::captureArea, runner).message, "Could not start spectacle");
    // The runner notes an argv even when the start fails, which is why the attempted command can
    // still be checked.
    EXPECT_EQ(runner.started.back(),
              (Argv{"spectacle", "--region", "--background", "--clipboard"}));

    RecordingSystemRunner trash;
    EXPECT_EQ(perform(SystemAction::emptyTrash, trash).message, "Trash emptied");
    trash.trashError = "1 item could not be deleted";
    const LauncherOutcome partly = perform(SystemAction::emptyTrash, trash);
    EXPECT_TRUE(partly.failed);
    EXPECT_EQ(partly.message, "1 item could not be deleted");
    // Counts attempts: the partly failed one is included.
    EXPECT_EQ(trash.trashEmptied, 2);
}

// Where the desktop's own service does not answer, a fallback that fails
// (or is not installed) is a failure with its reason, never a silent success.
TEST(SystemActionPerform, FallbacksThatDoNotWorkAreFailures) {
    const struct {
        SystemAction action;
        const char* method;  // the service's method, refused
        const char* message;
    } cases[] = {
        {SystemAction::lockScreen, "Lock", "Could not lock the screen: no screen locker answered"},
        {SystemAction::screenSaver, "SetActive", "Could not start the screen saver: none answered"},
        {SystemAction::logOut, "Logout",
         "Could not log out: no session manager answered to ask the apps to quit"},
    };
    // With the service refused and no canned outputs, any fallback command fails as well. The
    // expected message is the action's own sentence, not the D-Bus error text, unlike the refused
    // shutDown above.
    for (const auto& c : cases) {
        RecordingSystemRunner runner;
        runner.callErrors[c.method] = "The name is not activatable";
        const LauncherOutcome outcome = perform(c.action, runner);
        EXPECT_TRUE(outcome.failed) << rawValue(c.action);
        EXPECT_EQ(outcome.message, c.message) << rawValue(c.action);
        // Nothing is left running on the side, and nothing ends the session.
        EXPECT_TRUE(runner.started.empty()) << rawValue(c.action);
    }
}

TEST(SystemActionPerform, CountsAndToggles) {
    RecordingSystemRunner runner;
    // Only 1 takes the singular; 0 and 3 both read "apps".
    for (const auto& [count, text] :
         {std::pair{0, "Asked 0 apps to quit"}, std::pair{1, "Asked 1 app to quit"},
          std::pair{3, "Asked 3 apps to quit"}}) {
        runner.applications = count;
        EXPECT_EQ(perform(SystemAction::quitAllApps, runner).message, text);
    }
    // Canned outputs are looked up by the argv joined with single spaces, so this string must
    // match the command exactly.
    const std::string get = "gsettings get org.gtk.gtk4.Settings.FileChooser show-hidden";
    // gsettings ends its answer with a newline, which must not upset the comparison. The toggle
    // writes the opposite of what it reads: "false" leads to shown, "true" to hidden.
    runner.outputs[get] = "false\n";
    EXPECT_EQ(perform(SystemAction::toggleHiddenFiles, runner).message, "Hidden files shown");
    // A recorded write does not change what the next read returns, so the new state is set by
    // hand.
    runner.outputs[get] = "true\n";
    EXPECT_EQ(perform(SystemAction::toggleHiddenFiles, runner).message, "Hidden files hidden");
    // Only the last write is checked here. It goes to the org.gtk.Settings.FileChooser schema,
    // while the state was read from the gtk4 one.
    EXPECT_EQ(runner.started.back(),
              (Argv{"gsettings", "set", "org.gtk.Settings.FileChooser", "show-hidden", "false"}));

    // gsettings prints strings in single quotes, so both the quotes and the newline have to be
    // stripped or allowed for before the value is recognised as dark.
    runner.outputs["gsettings get org.gnome.desktop.interface color-scheme"] = "'prefer-dark'\n";
    EXPECT_FALSE(perform(SystemAction::toggleDarkMode, runner).failed);
    EXPECT_EQ(runner.started.back(),
              (Argv{"gsettings", "set", "org.gnome.desktop.interface", "color-scheme", "default"}));
    // Without GNOME's settings there is nothing to switch; said, not pretended.
    RecordingSystemRunner bare;
    EXPECT_TRUE(perform(SystemAction::toggleDarkMode, bare).failed);
    EXPECT_TRUE(bare.started.empty());
}

// Dark mode switches the desktop that runs: GNOME's colour scheme, Xfce's
// theme (its "-dark" sibling, GNOME's scheme following); elsewhere only what
// follows GNOME's scheme, and the message says the desktop's own theme is
// not switched. A desktop with no way to switch says so and reports failure.
TEST(SystemActionPerform, DarkModeSwitchesTheRunningDesktop) {
    const std::string scheme = "gsettings get org.gnome.desktop.interface color-scheme";
    const std::string xfceTheme = "xfconf-query -c xsettings -p /Net/ThemeName";
    struct Case {
        const char* what;
        std::string desktop;
        // Command line to standard output; a command missing here fails. The Xfce rows therefore
        // also list the "-s" write, whose success is checked.
        std::map<std::string, std::string> outputs;
        // The theme names that themeInstalled() answers true for.
        std::set<std::string> themes;
        std::optional<std::string> message;
        bool failed;
        std::vector<Argv> ran;      // besides the reads
        std::vector<Argv> started;  // detached
    };
    const Argv toDark{"gsettings", "set", "org.gnome.desktop.interface", "color-scheme",
                      "prefer-dark"};
    const Argv toLight{"gsettings", "set", "org.gnome.desktop.interface", "color-scheme",
                       "default"};
    // For Xfce the new name comes from the current one: "Greybird" gains "-dark" if that theme is
    // installed, and "Adwaita-dark" loses it to become "Adwaita". Where the theme cannot be
    // switched, as with "Plain" or without xfconf, GNOME's scheme is left alone too, although it
    // could be read, so apps and desktop do not end up half switched. LXQt counts as a success but
    // still carries a message about what was not changed.
    const Case cases[] = {
        {"GNOME, dark to light",
         "ubuntu:GNOME",
         {{scheme, "'prefer-dark'\n"}},
         {},
         std::nullopt,
         false,
         {},
         {toLight}},
        {"GNOME without its settings",
         "GNOME",
         {},
         {},
         "Dark mode was not switched: GNOME's settings did not answer",
         true,
         {},
         {}},
        {"Xfce, light to dark",
         "XFCE",
         {{xfceTheme, "Greybird\n"},
          {scheme, "'default'\n"},
          {xfceTheme + " -s Greybird-dark", ""}},
         {"Greybird", "Greybird-dark"},
         std::nullopt,
         false,
         {{"xfconf-query", "-c", "xsettings", "-p", "/Net/ThemeName", "-s", "Greybird-dark"}},
         {toDark}},
        {"Xfce, dark to light, no GNOME settings",
         "XFCE",
         {{xfceTheme, "Adwaita-dark\n"}, {xfceTheme + " -s Adwaita", ""}},
         {"Adwaita", "Adwaita-dark"},
         std::nullopt,
         false,
         {{"xfconf-query", "-c", "xsettings", "-p", "/Net/ThemeName", "-s", "Adwaita"}},
         {}},
        {"Xfce, a theme without a dark variant",
         "XFCE",
         {{xfceTheme, "Plain\n"}, {scheme, "'default'\n"}},
         {"Plain"},
         "This desktop's appearance is not switched: the Plain theme has no dark variant "
         "installed",
         true,
         {},
         {}},
        {"Xfce without xfconf",
         "XFCE",
         {{scheme, "'default'\n"}},
         {},
         "Dark mode was not switched: Xfce's settings (xfconf-query) did not answer",
         true,
         {},
         {}},
        {"LXQt, where only GNOME's scheme follows",
         "LXQt",
         {{scheme, "'default'\n"}},
         {},
         "Dark mode set for apps that follow GNOME's colour scheme; this desktop's own theme "
         "is not switched",
         false,
         {},
         {toDark}},
        {"a bare window manager",
         "",
         {},
         {},
         "This desktop's appearance is not switched: Tarnix switches GNOME's and Xfce's",
         true,
         {},
         {}},
    };
    for (const Case& c : cases) {
        // Adds the row's description to each failure inside the loop.
        SCOPED_TRACE(c.what);
        RecordingSystemRunner runner;
        runner.desktopName = c.desktop;
        runner.outputs = c.outputs;
        runner.themes = c.themes;
        const LauncherOutcome outcome = perform(SystemAction::toggleDarkMode, runner);
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_EQ(outcome.failed, c.failed);
        // Keeps only the commands with a separate "-s" argument, the xfconf writes, so the rows
        // need not list the reads that come before them.
        std::vector<Argv> sets;
        for (const Argv& argv : runner.ran)
            if (std::find(argv.begin(), argv.end(), "-s") != argv.end()) sets.push_back(argv);
        EXPECT_EQ(sets, c.ran);
        EXPECT_EQ(runner.started, c.started);
    }
}

// The panel's side, recorded.
class Host final : public SystemActionHost {
  public:
    // What confirm() returns: true for the action's button, false for Cancel.
    bool answer = true;
    // Decides where the outcome is shown: in the footer while the panel is visible, otherwise in
    // the HUD.
    bool visible = true;
    // One list for all calls, so a comparison checks their order as well as their presence.
    std::vector<std::string> log;
    bool confirm(const Confirmation& c) override {
        log.push_back("confirm " + c.button);
        return answer;
    }
    void showPanelAgain() override { log.push_back("again"); }
    void hidePanel() override {
        visible = false;
        log.push_back("hide");
    }
    bool panelVisible() const override { return visible; }
    // Leaves the panel visible, as a pinned one would be, so the mute case below still reports in
    // the footer.
    void finishAction() override { log.push_back("finish"); }
    void showFooterMessage(const std::string& t) override { log.push_back("footer " + t); }
    void showHud(const std::string& t) override { log.push_back("hud " + t); }
    void announce(const std::string& t) override { log.push_back("say " + t); }
    void beep() override { log.push_back("beep"); }
    void recordActivity(SystemAction a) override {
        log.push_back("activity " + std::string(rawValue(a)));
    }
};

// Collects the row ids whose use was counted, to show that cancelled and failed actions are left
// out.
class Uses final : public RowUses {
  public:
    std::vector<std::string> ids;
    void record(const std::string& id) override { ids.push_back(id); }
};

TEST(SystemActionFlow, ConfirmsHidesRunsAndReports) {
    using Log = std::vector<std::string>;
    {
        Host host;
        host.answer = false;
        RecordingSystemRunner runner;
        Uses uses;
        // Cancelling stops everything after the question: the panel comes back, the Trash is
        // untouched and the row's use is not counted.
        SystemActionFlow(host, runner, &uses).run(SystemAction::emptyTrash, "action:emptyTrash");
        EXPECT_EQ(host.log, (Log{"confirm Empty Trash", "again"}));
        EXPECT_EQ(runner.trashEmptied, 0);
        EXPECT_TRUE(uses.ids.empty());
    }
    {
        Host host;
        RecordingSystemRunner runner;
        Uses uses;
        SystemActionFlow(host, runner, &uses).run(SystemAction::mute, "action:mute");
        // mute neither asks nor hides first, so the log opens with the activity entry. The message
        // is both shown and announced.
        EXPECT_EQ(host.log, (Log{"activity mute", "finish", "footer Muted", "say Muted"}));
        EXPECT_EQ(uses.ids, Log{"action:mute"});
    }
    {
        Host host;
        RecordingSystemRunner runner;
        runner.applications = 2;
        // No use counter is passed here, so the flow must cope with the null default. The question
        // comes before the hiding, because a cancelled action has to leave the panel up.
        SystemActionFlow(host, runner).run(SystemAction::quitAllApps, "action:quitAllApps");
        EXPECT_EQ(host.log, (Log{"confirm Quit All", "hide", "activity quitAllApps", "finish",
                                 "hud Asked 2 apps to quit", "say Asked 2 apps to quit"}));
    }
    {
        Host host;
        RecordingSystemRunner runner;
        runner.callErrors["Suspend"] = "Not allowed";
        Uses uses;
        SystemActionFlow(host, runner, &uses).run(SystemAction::sleep, "action:sleep");
        // The panel was already hidden when the call failed, so the reason goes to the HUD. A
        // failure beeps and leaves no activity entry, and finishAction() is not called.
        EXPECT_EQ(host.log, (Log{"hide", "beep", "hud Not allowed", "say Not allowed"}));
        EXPECT_TRUE(uses.ids.empty()) << "a failed action is not counted";
    }
}

// Xfce counts as "other" here and gets no panes, even though dark mode treats it as a desktop of
// its own.
TEST(SettingsPanes, EachDesktopOffersItsCounterparts) {
    EXPECT_EQ(settingsDesktop("ubuntu:GNOME"), SettingsDesktop::gnome);
    EXPECT_EQ(settingsDesktop("KDE"), SettingsDesktop::kde);
    EXPECT_EQ(settingsDesktop("XFCE"), SettingsDesktop::other);
    EXPECT_EQ(settingsDesktop(""), SettingsDesktop::other);
    EXPECT_TRUE(SettingsPanes::all(SettingsDesktop::other).empty());

    const auto gnome = SettingsPanes::all(SettingsDesktop::gnome);
    const auto kde = SettingsPanes::all(SettingsDesktop::kde);
    // Asserted because front() is called on both lists below.
    ASSERT_FALSE(gnome.empty());
    ASSERT_FALSE(kde.empty());
    EXPECT_EQ(gnome.front(), (SettingsPane{"Wi-Fi",
                                           "Settings",
                                           "settings:wifi",
                                           {"wifi", "wireless", "network", "hotspot"},
                                           "wifi"}));
    EXPECT_EQ(kde.front().url, "settings:kcm_networkmanagement");
    for (const auto& pane : gnome) EXPECT_NE(pane.title, "Siri");
    // Looked up by title so that the pane's position in the list may change.
    const auto camera =
        std::find_if(gnome.begin(), gnome.end(), [](const auto& p) { return p.title == "Camera"; });
    ASSERT_NE(camera, gnome.end());
    EXPECT_EQ(camera->category, "Privacy & Security");

    // The part after "settings:" becomes the argument of the desktop's own settings program, so
    // "settings:wifi" gives "gnome-control-center wifi".
    EXPECT_EQ(SettingsPanes::command("settings:wifi", SettingsDesktop::gnome),
              (Argv{"gnome-control-center", "wifi"}));
    EXPECT_EQ(SettingsPanes::command("settings:kcm_mouse", SettingsDesktop::kde),
              (Argv{"systemsettings", "kcm_mouse"}));
    // Only a pane of the running desktop names what runs.
    EXPECT_FALSE(SettingsPanes::command("settings:kcm_mouse", SettingsDesktop::gnome));
    // The right prefix is not enough: "--help" is no pane's id and so never reaches the program as
    // an option.
    EXPECT_FALSE(SettingsPanes::command("settings:--help", SettingsDesktop::gnome));
    // The reverse case: "wifi" is a GNOME pane, but the prefix is wrong.
    EXPECT_FALSE(SettingsPanes::command("https:wifi", SettingsDesktop::gnome));
}

}  // namespace
}  // namespace tarnix::launcher
