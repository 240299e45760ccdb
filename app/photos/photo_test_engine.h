// A real engine over a temporary picture tree for the photo tests: a home,
// the program's folder and the tree as the one indexed folder, with the
// settings a test chooses; ready() waits for the walk.
#pragma once

#include <QTest>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

#include "core/test_support.h"
#include "engine_client/engine_client.h"
#include "engine_client/stored_roots.h"
#include "settings/settings_store.h"
#include "testing/qt_test_app.h"

namespace tarnix::photos::testing {

class IndexedPictures {
  public:
    using Edit = std::function<void(settings::Settings&)>;

    IndexedPictures() {
        if (QCoreApplication::instance() == nullptr) qt_test::qtTestApp();
        paths.home = tmp / "home";
        paths.configHome = tmp / "home/.config";
        paths.appSupportDir = tmp / "support";
        tree = tmp / "tree";
        std::filesystem::create_directories(paths.configHome);
        std::filesystem::create_directories(tree);
    }

    // Starts the engine over the tree with the settings edited; the tree's
    // files are written before.
    void start(const Edit& edit = {}) {
        store = std::make_unique<settings::SettingsStore>(paths.settingsFile(), paths,
                                                          [](std::string_view) {});
        store->update([&](settings::Settings& s) {
            s.roots = {{"tree", tree, true, false, std::nullopt}};
            if (edit) edit(s);
        });
        engine_client::EngineClient::Options o;
        o.store = store.get();
        o.roots = &roots;
        o.appSupport = paths.appSupportDir;
        o.home = paths.home;
        o.pollInterval = std::chrono::milliseconds(5);
        client = std::make_unique<engine_client::EngineClient>(std::move(o));
    }
    // The walk ended with at least `files` files indexed.
    bool ready(std::uint32_t files) {
        return client && client->engine() != nullptr &&
               QTest::qWaitFor(
                   [&] {
                       return client->status().state == engine_client::TarnixIndexState::ready &&
                              client->status().fileCount >= files;
                   },
                   20000);
    }

    // Sets a file's modification time.
    static bool touch(const std::string& path, std::chrono::system_clock::time_point when) {
        const auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
        const timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000},
                                   {ns / 1'000'000'000, ns % 1'000'000'000}};
        return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
    }

    enginetest::TempDir tmp;
    settings::UserPaths paths;
    std::string tree;
    std::unique_ptr<settings::SettingsStore> store;
    engine_client::StoredRoots roots;
    std::unique_ptr<engine_client::EngineClient> client;
};

}  // namespace tarnix::photos::testing
