// LauncherActions: what Return does on a launcher row (a row of a launcher
// mode, a suggestion or a fallback row): it performs the row's action with
// the panel and the desktop, and hands the actions whose work belongs to
// another module (clipboard history, snippets, windows, plug-ins, system
// actions, timers, photos, the assistant) to that module's interface. A
// module that is not there makes Return on its rows do nothing beyond taking
// the key, as when a row's entry has vanished.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/launcher_row.h"

namespace tarnix::launcher {

// What performing an action asks of the search panel.
class LauncherPanel {
  public:
    virtual ~LauncherPanel() = default;
    // After an action that leaves the panel: hide it unless it is pinned.
    virtual void finishAction() = 0;
    // The field takes the text (the caret at its end) and the search flow runs.
    virtual void replaceQuery(const std::string& text) = 0;
    virtual void showFooterMessage(const std::string& text) = 0;
    // A spoken announcement without an element.
    virtual void announce(const std::string& text) = 0;
    virtual void beep() = 0;
    virtual void openSettings(LauncherAction::OpenSettings::Tab tab) = 0;
    // The rows of the current launcher mode built again.
    virtual void rebuildRows() = 0;
    // The process of the window that was in front before the panel.
    virtual std::optional<std::int64_t> previousApplicationPid() const = 0;
    // The file paths selected when the launcher mode was entered.
    virtual std::vector<std::string> launcherSelectionPaths() const = 0;
    // A file that is there but that no application opened: says so and
    // offers Open With.
    virtual void offerOpenWith(const std::string& path) = 0;
};

// What it asks of the desktop and of the program.
class LauncherDesktop {
  public:
    virtual ~LauncherDesktop() = default;
    // Plain text on the clipboard (the clipboard history may record it).
    virtual void copyText(const std::string& text) = 0;
    // Launches the application of a desktop entry's file URL; the error
    // text when it could not be started. Records the launch in the history.
    virtual std::optional<std::string> launchApplication(const std::string& url) = 0;
    // Opens the URL with its default handler and records it in the history
    // under the row's title and detail; when nothing was started, records
    // nothing and gives the message that says what failed.
    virtual std::optional<std::string> openUrl(const std::string& url, const std::string& title,
                                               const std::string& detail) = 0;
    // Opens the file at the line in the preferred editor, else with its
    // default application, and remembers the open; false when neither started.
    virtual bool openAtLine(const std::string& path, std::int64_t line,
                            std::optional<std::int64_t> preferredPid) = 0;
    // Shows a short message over the screen (an application launch's error).
    virtual void showHud(const std::string& message) = 0;
    // Asks the engine to rebuild the index.
    virtual void reindex() = 0;
    virtual void quit() = 0;
};

// The modules that do the work of the other actions; each is filled by its
// own module. A message in an answer is shown and spoken; `failed` beeps.
struct LauncherOutcome {
    std::optional<std::string> message;
    bool failed = false;
};

class ClipboardPaste {
  public:
    virtual ~ClipboardPaste() = default;
    // Pastes the history entry into the previous application; false when it is gone.
    virtual bool paste(const settings::Uuid& entry) = 0;
};

// The clipboard mode's own commands on an entry (pin, remove).
class ClipboardEdits {
  public:
    virtual ~ClipboardEdits() = default;
    // Whether the entry is pinned; none when it is gone.
    virtual std::optional<bool> isPinned(const settings::Uuid& entry) const = 0;
    virtual void togglePin(const settings::Uuid& entry) = 0;
    virtual void remove(const settings::Uuid& entry) = 0;
};

class SnippetInsert {
  public:
    virtual ~SnippetInsert() = default;
    // Expands the snippet and inserts it into the previous application;
    // false when it is gone.
    virtual bool insert(const settings::Uuid& snippet) = 0;
};

class WindowControl {
  public:
    virtual ~WindowControl() = default;
    virtual bool isOnScreen(std::uint32_t window) const = 0;
    virtual LauncherOutcome focus(std::uint32_t window) = 0;
    virtual LauncherOutcome apply(WindowCommand command, std::optional<std::int64_t> pid) = 0;
};

class PluginRuns {
  public:
    virtual ~PluginRuns() = default;
    // The enabled plug-in's name for the prefix, or none.
    virtual std::optional<std::string> pluginName(const std::string& prefix) const = 0;
    // Runs it off the main thread; `done` is called on the main thread.
    virtual void run(const std::string& prefix, const std::string& query,
                     const std::vector<std::string>& paths,
                     std::function<void(LauncherOutcome)> done) = 0;
};

class SystemActions {
  public:
    virtual ~SystemActions() = default;
    // Asks first where the action does, runs it and counts the row's use.
    virtual void run(SystemAction action, const std::string& rowId) = 0;
};

class TimerControl {
  public:
    virtual ~TimerControl() = default;
    // The timer's spoken length ("5 minutes"), or none when refused
    // (outside 1 to 86,400 seconds).
    virtual std::optional<std::string> start(std::int64_t seconds) = 0;
    virtual void cancel(const std::string& id) = 0;
};

// How opening a photo ended.
struct PhotoOpenOutcome {
    bool opened = false;
    std::optional<std::string> message;  // when not opened: what to show
    // When not opened: the photo's file, which is there but which no
    // application opened.
    std::optional<std::string> unopenedFile;
};

class PhotoOpening {
  public:
    virtual ~PhotoOpening() = default;
    // Opens the photo; `done` on the main thread with how it ended.
    virtual void open(const PhotoItem& photo, std::function<void(PhotoOpenOutcome)> done) = 0;
    // Asks for access to the photo library, then runs the question again.
    virtual void requestAccess() = 0;
};

class AssistOpening {
  public:
    virtual ~AssistOpening() = default;
    virtual void open() = 0;
};

// Return on a calendar or contacts permission row ("calendar allow",
// "contacts allow"): asks for access where the desktop has such a thing and
// answers the footer's message.
class PimAccess {
  public:
    virtual ~PimAccess() = default;
    virtual std::string requestAccess(std::string_view family) = 0;
};

// Uses of rows counted for the suggestions' ranking.
class RowUses {
  public:
    virtual ~RowUses() = default;
    virtual void record(const std::string& rowId) = 0;
};

struct LauncherModules {
    ClipboardPaste* clipboard = nullptr;
    SnippetInsert* snippets = nullptr;
    WindowControl* windows = nullptr;
    PluginRuns* plugins = nullptr;
    SystemActions* system = nullptr;
    TimerControl* timers = nullptr;
    PhotoOpening* photos = nullptr;
    AssistOpening* assist = nullptr;
    RowUses* uses = nullptr;
    ClipboardEdits* clipboardEdits = nullptr;
    PimAccess* pim = nullptr;
};

// Performs the action of the row Return was pressed on; the panel chooses
// the row. Tests give the panel a fake.
class LauncherActionRunner {
  public:
    virtual ~LauncherActionRunner() = default;
    virtual void perform(const LauncherRow& row) = 0;
};

class LauncherActions final : public LauncherActionRunner {
  public:
    using Modules = LauncherModules;

    LauncherActions(LauncherPanel& panel, LauncherDesktop& desktop, Modules modules = {});

    void perform(const LauncherRow& row) override;

    Modules& modules() { return modules_; }

  private:
    void recordUse(const std::string& rowId);
    void say(const std::string& text);

    LauncherPanel& panel_;
    LauncherDesktop& desktop_;
    Modules modules_;
    // Answers that arrive later (plug-in runs, photos) check it is still here.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarnix::launcher
