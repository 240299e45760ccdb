// A settings folder in a temporary directory, with a fixture home folder, the
// stores' log lines and the saved records they emitted.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/test_support.h"
#include "settings/settings_store.h"

namespace tarnix::settings::testing {

// Lowers the largest file this process may write (writes past it fail with
// EFBIG, as on a full disk; root too) until destroyed.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lower = old_;
        lower.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit old_{};
};

class StoreFixture : public ::testing::Test {
  protected:
    StoreFixture() {
        paths.home = tmp.path() + "/home";
        paths.configHome = paths.home + "/.config";
        paths.appSupportDir = tmp.path() + "/support";
        std::filesystem::create_directories(paths.configHome);
    }

    // A store of `file` (the fixture's settings.json unless given).
    std::unique_ptr<SettingsStore> open(std::string file = "") {
        if (file.empty()) file = paths.settingsFile();
        const std::optional<ino_t> before = inodeOf(file);
        auto store = std::make_unique<SettingsStore>(
            file, paths, [this](std::string_view line) { logs.emplace_back(line); });
        // A save while loading (an upgrade) comes before anyone can connect;
        // the file it put in place of the old one shows it.
        if (const std::optional<ino_t> after = inodeOf(file); after && after != before)
            posted.push_back(store->settings());
        QObject::connect(store.get(), &SettingsStore::settingsDidChange,
                         [this](const Settings& s) { posted.push_back(s); });
        return store;
    }
    void writeFile(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string settingsFile() const { return paths.settingsFile(); }
    static std::optional<ino_t> inodeOf(const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return std::nullopt;
        return st.st_ino;
    }

    enginetest::TempDir tmp;
    UserPaths paths;
    std::vector<Settings> posted;
    std::vector<std::string> logs;
};

}  // namespace tarnix::settings::testing
