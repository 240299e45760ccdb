// FakeFileManager: the file manager as the settings tabs' tests see it; it
// records what was revealed and opened.
#pragma once

#include <string>
#include <vector>

#include "settings_window/file_manager.h"

namespace tarnix::settings_window {

class FakeFileManager final : public FileManager {
  public:
    void reveal(const std::string& path) override { revealed.push_back(path); }
    void openFolder(const std::string& path) override { opened.push_back(path); }

    std::vector<std::string> revealed;
    std::vector<std::string> opened;
};

}  // namespace tarnix::settings_window
