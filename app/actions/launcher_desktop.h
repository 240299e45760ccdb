// The desktop side of the launcher rows' actions: the clipboard, GIO for
// applications and URLs (argv only, through their desktop entries and
// default handlers), the editors for a file at a line, the action HUD, and
// the history every launch and opened URL is remembered in. Reindexing and
// quitting are the program's own, handed in as ProgramCommands.
//
// Main thread only.
#pragma once

#include <functional>

#include "launcher/launcher_actions.h"

namespace tarnix::platform {
class Opener;
}

namespace tarnix::actions {

namespace EditorAwareOpen {
class Environment;
}
class ActivityHistory;
class OpenFlow;

// The program's own two commands: reindex, quit.
class ProgramCommands {
  public:
    virtual ~ProgramCommands() = default;
    virtual void reindex() = 0;
    virtual void quit() = 0;
};

class LauncherDesktopActions final : public launcher::LauncherDesktop {
  public:
    struct Links {
        platform::Opener* opener = nullptr;   // required
        OpenFlow* opening = nullptr;          // required: remembers a file opened at a line
        ActivityHistory* activity = nullptr;  // required
        EditorAwareOpen::Environment* editors = nullptr;  // required: running and installed editors
        ProgramCommands* program = nullptr;               // required
    };
    explicit LauncherDesktopActions(Links links);

    void copyText(const std::string& text) override;
    std::optional<std::string> launchApplication(const std::string& url) override;
    std::optional<std::string> openUrl(const std::string& url, const std::string& title,
                                       const std::string& detail) override;
    bool openAtLine(const std::string& path, std::int64_t line,
                    std::optional<std::int64_t> preferredPid) override;
    void showHud(const std::string& message) override;
    void reindex() override;
    void quit() override;

  private:
    // Starts what opens the URL; the message when nothing started.
    std::optional<std::string> start(const std::string& url);

    Links links_;
};

}  // namespace tarnix::actions
