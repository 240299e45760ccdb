// The system actions' runner on Linux: programs started with a fixed argv,
// D-Bus methods on the session and system buses, the program's own Trash
// layer, the window manager, GIO's disks and the clipboard.
//
// Main thread only.
#pragma once

#include "launcher/system/system_actions.h"

namespace tarnix::platform {
class Opener;
class WindowSystem;
}  // namespace tarnix::platform

namespace tarnix::actions {

class LinuxSystemRunner final : public launcher::SystemRunner {
  public:
    // Both borrowed; a null window system asks no application to quit.
    LinuxSystemRunner(platform::Opener& opener, platform::WindowSystem* windows);

    bool start(const std::vector<std::string>& argv) override;
    std::optional<std::string> output(const std::vector<std::string>& argv) override;
    std::optional<std::string> call(const DBusCall& call) override;
    std::optional<std::string> emptyTrash() override;
    bool openTrash() override;
    int askApplicationsToQuit() override;
    int ejectDisks() override;
    void clearClipboard() override;
    std::string desktop() const override;
    bool themeInstalled(const std::string& name) const override;

  private:
    platform::Opener& opener_;
    platform::WindowSystem* windows_;
};

}  // namespace tarnix::actions
