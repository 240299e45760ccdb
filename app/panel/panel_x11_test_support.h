// The panel on a real X server with a real window manager, for the X11
// tests: a private Xvfb and openbox for the whole test program. Tests skip
// when either is missing.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/test_support.h"
#include "panel/panel_controller.h"
#include "panel/panel_test_home.h"
#include "platform/hotkey/x_test_server.h"
#include "platform/window/x11_window_system.h"
#include "settings/settings_store.h"
#include "testing/panel_test_app.h"

namespace tarnix::panel::x11test {

// How long to wait for the window manager at most. Generous: on a busy
// machine openbox may still be loading its theme and fonts after it has
// claimed the screen; every wait ends as soon as its condition holds.
constexpr int kDeadlineMs = 30000;

// A program found on PATH, run in the background until the end of the test
// program (the window manager).
class Background {
  public:
    explicit Background(std::vector<std::string> argv) {
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (::posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
    }
    ~Background() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    bool started() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};

// Xvfb and openbox; the Qt application made after this runs on them.
class Session {
  public:
    Session() {
        if (!server_.ok()) return;
        ::setenv("DISPLAY", server_.display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        windowManager_.emplace(std::vector<std::string>{"openbox", "--sm-disable"});
    }

    // Why the tests cannot run here, once the application exists; none when
    // the window manager is up.
    std::optional<std::string> skipReason() const {
        if (!server_.ok()) return server_.reason();
        if (!windowManager_->started())
            return "no window manager: openbox is not installed (apt-get install openbox)";
        // The window manager is up once it has claimed the screen.
        if (!QTest::qWaitFor([&] { return wmRunning(); }, kDeadlineMs))
            return "openbox did not start on " + server_.display();
        return std::nullopt;
    }

    const platform::hotkey::testing::XTestServer& server() const { return server_; }
    // Keys through the X server, so they reach whichever window has the focus.
    bool press(const char* key) const {
        return server_.run({"xdotool", "key", "--clearmodifiers", key}) == 0;
    }
    bool type(const char* text) const {
        return server_.run({"xdotool", "type", "--clearmodifiers", text}) == 0;
    }

  private:
    // An EWMH window manager names its check window on the root.
    bool wmRunning() const {
        return server_.run(
                   {"sh", "-c", "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"}) == 0;
    }

    platform::hotkey::testing::XTestServer server_;
    std::optional<Background> windowManager_;
};

// A panel controller on the session: the window system over the test
// application's X connection and the settings in a temporary home.
class PanelFixture : public ::testing::Test, protected PanelTestHome {
  protected:
    static void SetUpTestSuite() { session = new Session; }
    static void TearDownTestSuite() {
        delete session;
        session = nullptr;
    }

    void SetUp() override {
        panelTestApp();
        if (const auto reason = session->skipReason()) GTEST_SKIP() << *reason;
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        ASSERT_NE(x11, nullptr) << "the test application is not on X11";
        windows = std::make_unique<platform::X11WindowSystem>(x11->connection());
    }

    // The controller, once SetUp went through, with the fixture's store and
    // window system.
    void makeController(PanelController::Options o = {}) {
        o.store = store.get();
        o.windows = windows.get();
        controller = std::make_unique<PanelController>(std::move(o));
    }
    bool ready() const { return !IsSkipped() && !HasFatalFailure(); }

    std::optional<std::uint32_t> active() {
        const auto w = windows->activeWindow();
        return w ? std::optional(w->id) : std::nullopt;
    }
    // Keys through the X server, so they reach whichever window has the focus.
    void press(const char* key) { ASSERT_TRUE(session->press(key)); }
    void type(const char* text) { ASSERT_TRUE(session->type(text)); }

    static inline Session* session = nullptr;

    std::unique_ptr<platform::X11WindowSystem> windows;
    std::unique_ptr<PanelController> controller;
};

}  // namespace tarnix::panel::x11test
