// The real program on a private X server with openbox and a fresh home: the
// first run shows the first-run window with no alert over it, registers the
// login item, and `tarnix --toggle` reaches the panel while that window is
// open (start-up never waits on a window); Escape hides the panel again.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/test_support.h"
#include "panel/panel_x11_test_support.h"
#include "testing/panel_test_app.h"

namespace tarnix {
namespace {

using panel::x11test::Background;
using panel::x11test::Session;

// Polls until `done` holds or the deadline passes.
template <typename F>
bool waitUntil(F done) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(panel::x11test::kDeadlineMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

TEST(TarnixX11, AFirstRunLeavesThePanelReachable) {
    Session session;
    panel::panelTestApp();
    if (const auto reason = session.skipReason()) GTEST_SKIP() << *reason;
    enginetest::TempDir tmp;
    const std::string home = tmp / "home";
    const std::string runtime = tmp / "run";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    const std::vector<std::string> env = {"env",
                                          "-u",
                                          "WAYLAND_DISPLAY",
                                          "HOME=" + home,
                                          "XDG_CONFIG_HOME=" + home + "/.config",
                                          "XDG_DATA_HOME=" + home + "/.local/share",
                                          "XDG_CACHE_HOME=" + home + "/.cache",
                                          "XDG_RUNTIME_DIR=" + runtime,
                                          "QT_QPA_PLATFORM=xcb"};
    std::vector<std::string> start = env;
    start.push_back(TARNIX_PROGRAM);
    Background program(start);
    ASSERT_TRUE(program.started());
    const auto visible = [&session](const char* title) {
        return session.server().run({"xdotool", "search", "--onlyvisible", "--name", title}) == 0;
    };

    ASSERT_TRUE(waitUntil([&] { return visible("^Welcome to Tarnix$"); })) << "no first-run window";
    EXPECT_FALSE(visible("^Tarnix$")) << "an alert or the panel covers the first-run window";
    EXPECT_TRUE(std::filesystem::exists(home + "/.config/autostart/tarnix.desktop"));

    std::vector<std::string> toggle = env;
    toggle.push_back(TARNIX_PROGRAM);
    toggle.push_back("--toggle");
    EXPECT_EQ(session.server().run(toggle), 0);
    EXPECT_TRUE(waitUntil([&] { return visible("^Tarnix$"); })) << "the panel did not show";
    EXPECT_TRUE(visible("^Welcome to Tarnix$"));

    // Escape clears the typed text, then hides the panel, with the
    // first-run window open behind it.
    const auto focused = [&session](const char* title) {
        return session.server().run(
                   {"sh", "-c",
                    std::string("xdotool getactivewindow getwindowname | grep -qx '") + title +
                        "'"}) == 0;
    };
    ASSERT_TRUE(waitUntil([&] { return focused("Tarnix"); })) << "the panel has no focus";
    ASSERT_TRUE(session.type("a"));
    ASSERT_TRUE(session.press("Escape"));
    ASSERT_TRUE(session.press("Escape"));
    EXPECT_TRUE(waitUntil([&] { return !visible("^Tarnix$"); }))
        << "Escape left the panel shown over the first-run window";
    EXPECT_TRUE(visible("^Welcome to Tarnix$"));
}

}  // namespace
}  // namespace tarnix
