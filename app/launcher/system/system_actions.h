// The system commands of the launcher (volume, sleep, lock screen, Trash,
// restart, …): each case's raw value, title, symbol and confirmation, and how
// it is performed on Linux. Every command reaches the system through one
// seam, `SystemRunner`: programs started with a fixed argv, D-Bus methods
// (logind asks polkit itself), the program's own Trash layer, the clipboard,
// the window manager and the disks. Tests give it a recording runner, so no
// power action ever runs in a test.
//
// Main thread only.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QVariantList>

#include "launcher/launcher_action.h"
#include "launcher/launcher_actions.h"

namespace tarnix::launcher {

struct Confirmation {
    std::string message;
    std::string detail;
    std::string button;
    bool operator==(const Confirmation&) const = default;
};

// All cases in declaration order.
std::span<const SystemAction> allSystemActions();
// The case name ("lockScreen").
std::string_view rawValue(SystemAction action);
// The case of an exact, case-sensitive case name; none otherwise.
std::optional<SystemAction> systemActionFromRawValue(std::string_view raw);
std::string systemActionTitle(SystemAction action);
std::string systemActionSymbol(SystemAction action);
// Present for the five actions that end work or destroy data.
std::optional<Confirmation> confirmation(SystemAction action);
// The actions that hide the panel before they run (their effect is on the
// whole screen or ends the session).
bool hidesPanelFirst(SystemAction action);

// The Linux facilities behind the actions.
class SystemRunner {
  public:
    struct DBusCall {
        bool systemBus = false;
        std::string service;
        std::string path;
        std::string interface;
        std::string method;
        QVariantList arguments;
        bool operator==(const DBusCall&) const = default;
    };

    virtual ~SystemRunner() = default;
    // Starts a program with exactly this argv (no shell) and does not wait;
    // false when it could not be started.
    virtual bool start(const std::vector<std::string>& argv) = 0;
    // Runs a short program to its end; its standard output when it exited
    // with status 0, none otherwise.
    virtual std::optional<std::string> output(const std::vector<std::string>& argv) = 0;
    // Calls a D-Bus method and waits for the reply; the error's text when it
    // failed, none on success.
    virtual std::optional<std::string> call(const DBusCall& call) = 0;
    // Empties the user's Trash (home and per-volume trash folders); the
    // error's text when something could not be removed.
    virtual std::optional<std::string> emptyTrash() = 0;
    // Shows the Trash in the file manager.
    virtual bool openTrash() = 0;
    // Asks every other application's windows to close; the number of
    // applications asked.
    virtual int askApplicationsToQuit() = 0;
    // Ejects every removable, mounted disk (not waited for); how many were asked.
    virtual int ejectDisks() = 0;
    virtual void clearClipboard() = 0;
    // The desktop named by XDG_CURRENT_DESKTOP ("GNOME", "KDE", …; may be empty).
    virtual std::string desktop() const = 0;
    // Whether a GTK theme of that name is installed (a "gtk-3.0" folder in
    // one of the desktop's theme folders).
    virtual bool themeInstalled(const std::string& name) const = 0;
};

// Runs the action through the runner and says how it went.
LauncherOutcome perform(SystemAction action, SystemRunner& runner);

// What running a system action from a row asks of the panel.
class SystemActionHost {
  public:
    virtual ~SystemActionHost() = default;
    // Asks the confirmation with its button and "Cancel"; true for the button.
    virtual bool confirm(const Confirmation& confirmation) = 0;
    // After a cancelled confirmation: the panel in front with its field focused.
    virtual void showPanelAgain() = 0;
    // Hides the panel without handing the focus back or keeping the query.
    virtual void hidePanel() = 0;
    virtual bool panelVisible() const = 0;
    // Hides the panel unless it is pinned.
    virtual void finishAction() = 0;
    virtual void showFooterMessage(const std::string& text) = 0;
    virtual void showHud(const std::string& text) = 0;
    virtual void announce(const std::string& text) = 0;
    virtual void beep() = 0;
    // The activity history's entry for the action ("Command", its raw value).
    virtual void recordActivity(SystemAction action) = 0;
};

// Return on a system action's row: asks first where the action does, counts
// the row's use, hides the panel for the actions that need it, runs the
// action and reports its outcome.
class SystemActionFlow final : public SystemActions {
  public:
    SystemActionFlow(SystemActionHost& host, SystemRunner& runner, RowUses* uses = nullptr);
    void run(SystemAction action, const std::string& rowId) override;

  private:
    SystemActionHost& host_;
    SystemRunner& runner_;
    RowUses* uses_;
};

}  // namespace tarnix::launcher
