// FakeTrayCommands: the tray menu's commands for tests of the shell; it
// records the name of each command it ran.
#pragma once

#include <string>
#include <vector>

#include "shell/status_menu.h"

namespace tarnix::shell {

class FakeTrayCommands final : public TrayCommands {
  public:
    void showTarnix() override { ran.push_back("show"); }
    void searchFileManagerSelection() override { ran.push_back("selection"); }
    void reindex() override { ran.push_back("reindex"); }
    bool canCheckForUpdates() const override { return updates; }
    void checkForUpdates() override { ran.push_back("updates"); }
    void showSettings() override { ran.push_back("settings"); }
    void quit() override { ran.push_back("quit"); }

    bool updates = false;  // whether an update backend is there
    std::vector<std::string> ran;
};

}  // namespace tarnix::shell
