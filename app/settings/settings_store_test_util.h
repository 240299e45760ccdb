// A settings folder in a temporary directory, with a fixture home folder, the
// store's log lines and the saved records it posted.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/test_support.h"
#include "settings/settings_store.h"

namespace tarnix::settings::testing {

class StoreFixture : public ::testing::Test {
  protected:
    StoreFixture() {
        paths.home = tmp.path() + "/home";
        paths.configHome = paths.home + "/.config";
        paths.appSupportDir = tmp.path() + "/support";
        std::filesystem::create_directories(paths.configHome);
        center.addObserver([this](const Settings& s) { posted.push_back(s); });
    }

    // A store of `file` (the fixture's settings.json unless given).
    std::unique_ptr<SettingsStore> open(std::string file = "") {
        if (file.empty()) file = paths.settingsFile();
        return std::make_unique<SettingsStore>(file, center, paths,
                                               [this](std::string_view line) { logs.emplace_back(line); });
    }
    void writeFile(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string settingsFile() const { return paths.settingsFile(); }

    enginetest::TempDir tmp;
    UserPaths paths;
    SettingsNotificationCenter center;
    std::vector<Settings> posted;
    std::vector<std::string> logs;
};

}  // namespace tarnix::settings::testing
