// The real X11 grab, on a private Xvfb; presses come from xdotool through
// the XTEST extension.
#include "platform/hotkey/xcb_hotkey.h"

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "platform/hotkey/x_test_server.h"

namespace tarnix::platform::hotkey {
namespace {

// One Xvfb serves the whole suite, so a test must leave no grab or lock state behind; the
// destructor of each grabber releases its chord.
class XcbHotkeyTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server = new testing::XTestServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        ::unsetenv("WAYLAND_DISPLAY");
        if (!server->ok()) GTEST_SKIP() << server->reason();
    }
    // run gives 127 when the program cannot be spawned, so any other status counts as installed.
    static bool haveXdotool() { return server->run({"xdotool", "version"}) != 127; }
    // Presses keys with xdotool.
    bool press(const char* keys) { return server->run({"xdotool", "key", keys}) == 0; }
    // Waits for the grabber's connection to deliver a press (event-driven,
    // with a generous deadline only against a hang).
    static std::optional<std::uint32_t> nextPress(XcbHotkeyGrabber& grabber) {
        std::optional<std::uint32_t> got;
        grabber.setPressHandler([&](std::uint32_t time) { got = time; });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Dispatch comes before poll because xcb may already have read the event into its own
        // queue, where poll on the socket would not see it. The one-second poll limit lets the
        // loop recheck the deadline; after 10 seconds the result is empty.
        while (!got && std::chrono::steady_clock::now() < deadline) {
            grabber.dispatchPending();
            if (got) break;
            pollfd p{grabber.fd(), POLLIN, 0};
            ::poll(&p, 1, 1000);
        }
        return got;
    }
    static testing::XTestServer* server;
};
testing::XTestServer* XcbHotkeyTest::server = nullptr;

TEST_F(XcbHotkeyTest, AGrabbedChordFiresOnItsPressWhateverTheLocks) {
    if (!haveXdotool()) GTEST_SKIP() << "xdotool is not installed (apt-get install xdotool)";
    XcbHotkeyGrabber grabber(server->display());
    // 0x1800 is control plus option, which x11Modifiers turns into 0x04 | 0x08 = 0x0C.
    ASSERT_EQ(grabber.grab(49, 0x1800).status, GrabStatus::ok);  // Ctrl+Alt+Space
    ASSERT_TRUE(press("ctrl+alt+space"));
    EXPECT_TRUE(nextPress(grabber).has_value());
    // With CapsLock on, the same chord still fires (its variant is grabbed).
    ASSERT_TRUE(press("Caps_Lock"));
    // This press carries 0x0E, the lock bit 0x02 included, so the plain 0x0C grab alone would not
    // match it.
    ASSERT_TRUE(press("ctrl+alt+space"));
    EXPECT_TRUE(nextPress(grabber).has_value());
    // CapsLock is toggled back off because the server outlives this test.
    ASSERT_TRUE(press("Caps_Lock"));
}

TEST_F(XcbHotkeyTest, AChordAnotherClientHoldsIsInUseUntilReleased) {
    XcbHotkeyGrabber first(server->display());
    ASSERT_EQ(first.grab(49, 0x800).status, GrabStatus::ok);
    XcbHotkeyGrabber second(server->display());
    // X refuses a chord only to a different client, so this needs a second grabber with its own
    // connection.
    const GrabResult taken = second.grab(49, 0x800);
    EXPECT_EQ(taken.status, GrabStatus::inUse);
    EXPECT_EQ(taken.errorCode, 10);  // BadAccess
    // The refused grab left nothing behind: another chord works at once.
    EXPECT_EQ(second.grab(49, 0x1800).status, GrabStatus::ok);
    first.ungrab();
    second.ungrab();
    // ungrab waits for a round trip, so the server has dropped Alt+Space from `first` before
    // `second` asks for it. Without that wait, requests on two connections could be handled in
    // either order.
    EXPECT_EQ(second.grab(49, 0x800).status, GrabStatus::ok);
}

TEST_F(XcbHotkeyTest, UnknownKeysAndWaylandSessionsAreRefused) {
    XcbHotkeyGrabber grabber(server->display());
    EXPECT_EQ(grabber.grab(10, 0x800).status, GrabStatus::unknownKey);
    ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    // The variable is read on each grab before the display is looked at, so even a grabber that is
    // already connected reports unavailable.
    const GrabResult wayland = grabber.grab(49, 0x800);
    ::unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(wayland.status, GrabStatus::unavailable);
    EXPECT_NE(wayland.message.find("tarnix --toggle"), std::string::npos);
}

TEST_F(XcbHotkeyTest, AShiftedKeyReadsAsItsUnshiftedKeysym) {
    XcbHotkeyGrabber grabber(server->display());
    xcb_connection_t* c = xcb_connect(server->display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    // The key that types "!" with Shift is the "1" key; "K" is the "k" key.
    for (auto [shifted, base] : {std::pair{XK_exclam, XK_1}, std::pair{XK_K, XK_k}}) {
        // The lookup searches shifted levels too, so XK_exclam finds the key whose first level is
        // XK_1. The keycode holds for the grabber's own connection because both talk to the same
        // server.
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, shifted);
        ASSERT_NE(codes, nullptr);
        EXPECT_EQ(grabber.baseKeysym(codes[0]), std::optional<std::uint32_t>(base)) << shifted;
        std::free(codes);
    }
    // X keycodes fit in 8 bits; without the range check the cast would cut 4096 to 0.
    EXPECT_FALSE(grabber.baseKeysym(4096));
    xcb_key_symbols_free(symbols);
    xcb_disconnect(c);
}

// Uses no fixture, so it runs even where Xvfb is absent. The display name is not empty, so
// $DISPLAY is not consulted and a running desktop cannot make the connection succeed.
TEST(XcbHotkeyNoDisplayTest, NoDisplayIsUnavailableWithAMessage) {
    ::unsetenv("WAYLAND_DISPLAY");
    XcbHotkeyGrabber grabber("/nonexistent/display:9");
    const GrabResult r = grabber.grab(49, 0x800);
    EXPECT_EQ(r.status, GrabStatus::unavailable);
    EXPECT_EQ(r.message, XcbHotkeyGrabber::kNoDisplayMessage);
}

}  // namespace
}  // namespace tarnix::platform::hotkey
