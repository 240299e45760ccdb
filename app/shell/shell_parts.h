// The long-lived parts the application's lifecycle starts and releases, each
// behind the narrow face the lifecycle drives. A part that does not exist in
// this build is left null and its step is skipped; the program and the tests
// hand in the parts they have.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "engine_client/client_links.h"
#include "engine_client/engine_client.h"
#include "settings/settings_store.h"

namespace tarnix::shell {

// The global shortcut.
class HotkeyPart {
  public:
    virtual ~HotkeyPart() = default;
    // True while the settings window records a new shortcut.
    virtual bool recordingSuspended() const = 0;
    virtual void registerChord(std::uint32_t keyCode, std::uint32_t modifiers) = 0;
    // Unregisters the shortcut and its event handler.
    virtual void unregisterAll() = 0;
};

// The indexing-helper supervisor, as start-up and quit drive it.
class HelperSupervisorPart {
  public:
    virtual ~HelperSupervisorPart() = default;
    // Starts the helper when the settings call for it.
    virtual void apply(const settings::Settings& settings) = 0;
    // Stops the helper ("QUIT", then terminate and kill signals within their
    // limits) and calls `done` on the main thread once no helper remains.
    virtual void beginShutdown(std::function<void()> done) = 0;
};

// The per-file open counts, written at quit.
class OpenCountsPart {
  public:
    virtual ~OpenCountsPart() = default;
    virtual void flush() = 0;
};

// The tray icon with its menu and the index status line.
class StatusItemPart {
  public:
    virtual ~StatusItemPart() = default;
    // Builds the menu into the tray; once, at start-up.
    virtual void install() = 0;
    virtual void setStatusLine(std::string_view line) = 0;
};

// The steps of start-up only the program itself can take, in the order the
// lifecycle takes them.
class StartupSteps {
  public:
    virtual ~StartupSteps() = default;
    // Creates the engine client, which the lifecycle owns.
    virtual std::unique_ptr<engine_client::EngineClient> makeEngineClient() = 0;
    // Makes the search panel over the engine client (null when none was
    // made), right after it: the shortcut, the tray and handed-over URLs
    // reach a panel from then on.
    virtual void makePanel(engine_client::EngineClient* engine) = 0;
    // Registers the login item when the settings want one and none exists.
    virtual void registerLoginItem() = 0;
    // The first-run window, shown when needed once the engine client exists;
    // it reads the count of indexed files through `fileCount`.
    virtual void showOnboardingIfNeeded(std::function<std::uint64_t()> fileCount) = 0;
    // The what's-new check, at the end of every start-up.
    virtual void whatsNew() = 0;
};

struct ShellParts {
    settings::SettingsStore* store = nullptr;  // required
    StartupSteps* steps = nullptr;
    engine_client::RootSource* folderAccess = nullptr;  // its accesses end at quit
    HotkeyPart* hotkey = nullptr;
    HelperSupervisorPart* helper = nullptr;
    OpenCountsPart* openCounts = nullptr;
    StatusItemPart* statusItem = nullptr;

    // The parts left null (the program hands in every one).
    std::vector<std::string_view> unset() const {
        const std::pair<std::string_view, bool> parts[] = {
            {"store", store},          {"steps", steps},   {"folderAccess", folderAccess},
            {"hotkey", hotkey},        {"helper", helper}, {"openCounts", openCounts},
            {"statusItem", statusItem}};
        std::vector<std::string_view> names;
        for (const auto& [name, set] : parts)
            if (!set) names.push_back(name);
        return names;
    }
};

}  // namespace tarnix::shell
