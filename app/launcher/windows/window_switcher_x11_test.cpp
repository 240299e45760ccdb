// The window manager layer on a real X server with openbox and two xterms:
// listing, raising, moving to a layout and restoring.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "launcher/windows/window_layouts.h"
#include "launcher/windows/window_switcher.h"
#include "platform/hotkey/x_test_server.h"
#include "platform/window/x11_window_manager.h"

// POSIX leaves this declaration to the program. Passing it on gives the child processes the
// DISPLAY that the test sets.
extern char** environ;

namespace tarnix::launcher {
namespace {

using namespace std::chrono_literals;

// Holds one child process: the constructor starts it, and the destructor ends it and waits for it,
// so no zombie is left behind.
class Program {
  public:
    // argv is held by value because the pointers collected below point into its strings and must
    // stay valid until the spawn returns.
    explicit Program(std::vector<std::string> argv) {
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        // The pid is unspecified after a failed spawn; -1 makes started() false and keeps the
        // destructor from signalling some other process.
        if (::posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
    }
    ~Program() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    bool started() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};

// Waits (up to 30 s on a busy machine) until `done` holds.
bool waitFor(const std::function<bool()>& done) {
    // A steady clock, so a change of the system time neither shortens nor extends the wait.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Asks the X server over a connection of its own, so the focus checks do not rely on the window
// manager class being tested.
std::uint32_t activeWindow() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // 18 is the length of the atom's name, which XCB takes without a terminating null.
    auto* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 18, "_NET_ACTIVE_WINDOW"), nullptr);
    auto* p = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, a->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    std::uint32_t id = 0;
    // A missing or empty property has length 0 and leaves the id at 0.
    if (p && xcb_get_property_value_length(p) >= 4) std::memcpy(&id, xcb_get_property_value(p), 4);
    // XCB replies are allocated with malloc and belong to the caller.
    std::free(p);
    std::free(a);
    xcb_disconnect(c);
    return id;
}

// Compares the four edges rather than origin and size, so the slack applies to the right and top
// edges as well.
bool near(const platform::Rect& a, const platform::Rect& b, double slack) {
    return std::abs(a.x - b.x) <= slack && std::abs(a.y - b.y) <= slack &&
           std::abs(a.maxX() - b.maxX()) <= slack && std::abs(a.maxY() - b.maxY()) <= slack;
}

TEST(WindowManagerX11Test, ListsRaisesMovesAndRestoresOtherApplicationsWindows) {
    platform::hotkey::testing::XTestServer server;
    // A machine without a usable X server skips the test instead of failing it.
    if (!server.ok()) GTEST_SKIP() << server.reason();
    ::setenv("DISPLAY", server.display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("XDG_SESSION_TYPE");
    Program wm({"openbox", "--sm-disable"});
    if (!wm.started()) GTEST_SKIP() << "openbox is not installed";
    // A started process is not yet a working window manager; the xterms are opened once openbox
    // has announced itself on the root window.
    ASSERT_TRUE(waitFor([&] {
        return server.run(
                   {"sh", "-c", "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"}) == 0;
    }));
    // Destruction runs in reverse order: both xterms end before openbox, and the server goes last.
    Program one({"xterm", "-geometry", "60x20+50+50", "-title", "first"});
    Program two({"xterm", "-geometry", "60x20+300+200", "-title", "second"});
    if (!one.started() || !two.started()) GTEST_SKIP() << "xterm is not installed";

    platform::X11WindowManager manager;
    ASSERT_FALSE(manager.unavailable());
    std::vector<WindowInfo> listed;
    // Also waits for the titles, because a window can be listed before its title is set and the
    // titles tell the two apart below.
    ASSERT_TRUE(waitFor([&] {
        std::optional<std::int64_t> front;
        const auto list = manager.windows();
        listed = list ? switchableWindows(*list, ::getpid(), front) : std::vector<WindowInfo>{};
        return listed.size() == 2 && !listed[0].title.empty() && !listed[1].title.empty();
    })) << "the two xterms are not listed";
    for (const WindowInfo& w : listed) {
        EXPECT_EQ(w.appName, "XTerm");
        EXPECT_GT(w.pid, 0);
    }
    // Both parts of WM_CLASS and the process tell the running application.
    const std::vector<AppWindow> apps = applicationWindows(
        manager.windows().value_or(std::vector<platform::ManagedWindow>{}), ::getpid(),
        [](std::int64_t pid) { return platform::readProcessFacts(pid); });
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0], (AppWindow{"XTerm", "xterm", {"xterm", ""}}));
    // Both windows are 60 by 20 characters, so their order in the list says nothing about which is
    // which.
    const WindowInfo first = listed[0].title == "first" ? listed[0] : listed[1];
    const WindowInfo second = listed[0].title == "first" ? listed[1] : listed[0];

    // Raising is a request that the window manager carries out later, hence the polling for the
    // focus.
    ASSERT_TRUE(manager.raise(first.id));
    EXPECT_TRUE(waitFor([&] { return activeWindow() == first.id; }))
        << "the raised window has no focus";
    // Raising both in turn shows that the focus really moves, whichever window had it at the
    // start.
    ASSERT_TRUE(manager.raise(second.id));
    EXPECT_TRUE(waitFor([&] { return activeWindow() == second.id; }));

    const std::vector<platform::Screen> screens = manager.screens();
    ASSERT_FALSE(screens.empty());
    // Reads the list anew on each call, so the polling below sees the current frame; a window that
    // is gone gives an empty one.
    auto frameOf = [&](std::uint32_t id) {
        for (const platform::ManagedWindow& w :
             manager.windows().value_or(std::vector<platform::ManagedWindow>{}))
            if (w.id == id) return w.frame;
        return platform::Rect{};
    };
    // Taken before the layout, since it serves both to compute the expected half and to check the
    // restore.
    const platform::Rect before = frameOf(second.id);
    WindowLayouts layouts(manager);
    ASSERT_FALSE(layouts.perform(WindowCommand::leftHalf, second.pid).failed);
    const platform::Rect half = targetFrame(WindowCommand::leftHalf, before, 0, screens);
    // xterm sizes in whole character cells: within one cell of the layout.
    EXPECT_TRUE(waitFor([&] { return near(frameOf(second.id), half, 24); }))
        << "frame " << frameOf(second.id).x << "," << frameOf(second.id).y << " "
        << frameOf(second.id).width << "x" << frameOf(second.id).height;
    // The frame saved by perform is one the xterm already had, so whole-cell rounding plays no
    // part and a slack of 2 is enough.
    ASSERT_FALSE(layouts.perform(WindowCommand::restore, second.pid).failed);
    EXPECT_TRUE(waitFor([&] { return near(frameOf(second.id), before, 2); }));
}

}  // namespace
}  // namespace tarnix::launcher
