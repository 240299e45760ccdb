// The panel on a real X server with a real window manager: a private Xvfb
// and openbox. Shown with a key press's timestamp it comes up on top with the
// keyboard focus; Escape (clear, then hide) hands the focus back to the
// window that had it. Skips when Xvfb or openbox is missing.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "core/test_support.h"
#include "panel/panel_controller.h"
#include "panel/panel_controller_test_peer.h"
#include "panel/panel_x11_test_support.h"
#include "panel/tarnix_panel.h"
#include "platform/window/x11_window_system.h"
#include "settings/settings_store.h"
#include "testing/panel_test_app.h"

// Under LeakSanitizer: Qt's X11 platform opens a D-Bus connection that lives
// as long as the (never destroyed) test application.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace tarnix::panel {
namespace {

using x11test::kDeadlineMs;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T>
Reply<T> take(T* reply) {
    return Reply<T>(reply, &std::free);
}

// A plain X window of another client (no _NET_WM_PID, so not ours): the
// window that has the focus before the panel comes up.
class PreviousWindow {
  public:
    PreviousWindow() : c_(xcb_connect(nullptr, nullptr)) {
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        id_ = xcb_generate_id(c_);
        const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id_, screen_->root, 20, 20, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_EVENT_MASK,
                          mask);
        const char title[] = "previous";
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            sizeof title - 1, title);
        xcb_map_window(c_, id_);
        xcb_flush(c_);
    }
    ~PreviousWindow() { xcb_disconnect(c_); }
    PreviousWindow(const PreviousWindow&) = delete;
    PreviousWindow& operator=(const PreviousWindow&) = delete;

    std::uint32_t id() const { return id_; }

    // A current X server time, as a key press would carry: the time stamp of
    // the event an empty append to a property of our own produces.
    std::uint32_t serverTime() {
        const xcb_atom_t stamp = atom("TARNIX_TEST_TIME");
        xcb_change_property(c_, XCB_PROP_MODE_APPEND, id_, stamp, XCB_ATOM_STRING, 8, 0, "");
        xcb_flush(c_);
        while (auto* event = xcb_wait_for_event(c_)) {
            auto owned = take(event);
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) continue;
            const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (notify->atom == stamp) return notify->time;
        }
        return 0;
    }

    // The client windows from the bottom of the stack to its top.
    std::vector<std::uint32_t> stacking() {
        auto list = take(xcb_get_property_reply(
            c_,
            xcb_get_property(c_, 0, screen_->root, atom("_NET_CLIENT_LIST_STACKING"),
                             XCB_ATOM_WINDOW, 0, 1024),
            nullptr));
        if (!list) return {};
        const auto* ids = static_cast<const std::uint32_t*>(xcb_get_property_value(list.get()));
        return {ids, ids + xcb_get_property_value_length(list.get()) / 4};
    }

  private:
    xcb_atom_t atom(const char* name) {
        auto reply = take(xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_connection_t* c_;
    xcb_screen_t* screen_ = nullptr;
    xcb_window_t id_ = 0;
};

class PanelX11Test : public x11test::PanelFixture {
  protected:
    void SetUp() override {
        PanelFixture::SetUp();
        if (ready()) makeController();
    }
};

TEST_F(PanelX11Test, ShownOnTopWithFocusAndEscapeHandsTheFocusBack) {
    PreviousWindow previous;
    const auto managed = [&] {
        const std::vector<std::uint32_t> stack = previous.stacking();
        return std::find(stack.begin(), stack.end(), previous.id()) != stack.end();
    };
    ASSERT_TRUE(QTest::qWaitFor(managed, kDeadlineMs))
        << "openbox never managed the previous window";
    windows->activate(previous.id(), previous.serverTime());
    ASSERT_TRUE(QTest::qWaitFor([&] { return active() == previous.id(); }, kDeadlineMs));

    controller->show(previous.serverTime());
    const std::uint32_t panel = std::uint32_t(controller->panel()->winId());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return active() == panel && controller->panel()->isActiveWindow() &&
                   controller->searchField()->hasFocus();
        },
        kDeadlineMs));
    EXPECT_EQ(peer(controller).previousWindow()->id, previous.id());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !previous.stacking().empty() && previous.stacking().back() == panel; },
        kDeadlineMs))
        << "the panel is not on top";

    press("a");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return controller->searchField()->text() == QStringLiteral("a"); }, kDeadlineMs));
    press("Escape");  // clears the query
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return controller->searchField()->text().isEmpty(); }, kDeadlineMs));
    EXPECT_TRUE(controller->isVisible());
    press("Escape");  // hides the panel
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isVisible(); }, kDeadlineMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return active() == previous.id(); }, kDeadlineMs))
        << "the focus did not go back to the previous window";

    // One of our own windows in front keeps the earlier window as the one to
    // return to. The window manager on its own would hand the focus to ours
    // (the last one focused), so this shows the panel asked for it.
    QWidget own;
    own.setWindowTitle(QStringLiteral("own"));
    own.resize(200, 100);
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own, kDeadlineMs));
    windows->activate(own.winId(), previous.serverTime());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return active() == std::uint32_t(own.winId()); }, kDeadlineMs));
    controller->show(previous.serverTime());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return active() == panel && controller->searchField()->hasFocus(); }, kDeadlineMs));
    EXPECT_EQ(peer(controller).previousWindow()->id, previous.id());
    press("Escape");  // the field is empty: hides at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isVisible(); }, kDeadlineMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return active() == previous.id(); }, kDeadlineMs))
        << "the focus went to our own window, not to the one before the panel";
}

}  // namespace
}  // namespace tarnix::panel
