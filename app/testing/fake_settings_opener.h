// FakeSettingsOpener: the settings window as the panel's tests see it; it
// records the tab each opening asked for, and counts the quits asked for.
#pragma once

#include <string>
#include <vector>

#include "panel/settings_opener.h"

namespace tarnix::panel {

class FakeSettingsOpener final : public SettingsOpener {
  public:
    void showSettings() override { opened.push_back("general"); }
    void showIndexSettings() override { opened.push_back("index"); }
    void showAssistSettings() override { opened.push_back("assist"); }
    void quit() override { ++quits; }

    std::vector<std::string> opened;
    int quits = 0;
};

}  // namespace tarnix::panel
