// The real program made offscreen in a fresh home, without a folder to index
// (so without an engine) and without a display server: start-up makes the
// panel, and every link and part the program hands out is connected.
#include "application.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <string>
#include <vector>

#include "core/test_support.h"

namespace tarnix {
namespace {

TEST(ApplicationTest, StartUpConnectsEveryPartItHandsOut) {
    enginetest::TempDir tmp;
    const std::string home = tmp / "home", runtime = tmp / "run";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    enginetest::HomeGuard homeGuard(home);
    enginetest::EnvGuard config("XDG_CONFIG_HOME", home + "/.config");
    enginetest::EnvGuard data("XDG_DATA_HOME", home + "/.local/share");
    enginetest::EnvGuard cache("XDG_CACHE_HOME", home + "/.cache");
    enginetest::EnvGuard run("XDG_RUNTIME_DIR", runtime);
    enginetest::EnvGuard wayland("WAYLAND_DISPLAY", std::nullopt);

    int argc = 1;
    char arg0[] = "tarnix";
    char* argv[] = {arg0, nullptr};
    Application application(argc, argv);
    EXPECT_EQ(application.panel(), nullptr) << "the panel waits for the event loop";
    // Start-up's steps run on the loop's first turn.
    QCoreApplication::processEvents();
    ASSERT_NE(application.panel(), nullptr);
    EXPECT_EQ(application.unconnected(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tarnix
