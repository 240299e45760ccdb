// A fresh home for the program made in a test, with its environment put
// back afterwards.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/test_support.h"

namespace tarnix {

class FreshHome {
  public:
    // `applications` are the desktop entries the machine has (file names in
    // the one data folder of XDG_DATA_DIRS), none by default: what this
    // machine has installed never reaches the test. `desktop` is the
    // session's XDG_CURRENT_DESKTOP, none by default.
    explicit FreshHome(std::vector<std::string> applications = {},
                       std::optional<std::string> desktop = std::nullopt)
        : home_(tmp_ / "home"),
          runtime_(tmp_ / "run"),
          created_(made(home_, runtime_)),
          homeGuard_(home_),
          config_("XDG_CONFIG_HOME", home_ + "/.config"),
          data_("XDG_DATA_HOME", home_ + "/.local/share"),
          cache_("XDG_CACHE_HOME", home_ + "/.cache"),
          run_("XDG_RUNTIME_DIR", runtime_),
          dataDirs_("XDG_DATA_DIRS", systemData(tmp_ / "system", applications)),
          wayland_("WAYLAND_DISPLAY", std::nullopt),
          desktop_("XDG_CURRENT_DESKTOP", std::move(desktop)) {}

    const std::string& home() const { return home_; }
    // Where the program keeps its settings and stores.
    std::string dataFolder() const { return home_ + "/.local/share/Tarnix"; }

  private:
    static bool made(const std::string& home, const std::string& runtime) {
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        return true;
    }
    static std::string systemData(const std::string& root,
                                  const std::vector<std::string>& applications) {
        std::filesystem::create_directories(root + "/applications");
        for (const std::string& name : applications)
            std::ofstream(root + "/applications/" + name)
                << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=true\n";
        return root;
    }
    enginetest::TempDir tmp_;
    std::string home_, runtime_;
    bool created_;
    enginetest::HomeGuard homeGuard_;
    enginetest::EnvGuard config_, data_, cache_, run_, dataDirs_, wayland_, desktop_;
};

}  // namespace tarnix
