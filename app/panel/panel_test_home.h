// A fresh home for a panel test: the user's folders in a temporary directory
// and a settings store over them.
#pragma once

#include <filesystem>
#include <memory>

#include "core/test_support.h"
#include "settings/settings_store.h"

namespace tarnix::panel {

struct PanelTestHome {
    PanelTestHome() {
        paths.home = tmp / "home";
        paths.configHome = tmp / "home/.config";
        paths.appSupportDir = tmp / "support";
        std::filesystem::create_directories(paths.configHome);
        store = std::make_unique<settings::SettingsStore>(paths.settingsFile(), paths,
                                                          [](std::string_view) {});
    }

    enginetest::TempDir tmp;
    settings::UserPaths paths;
    std::unique_ptr<settings::SettingsStore> store;
};

}  // namespace tarnix::panel
