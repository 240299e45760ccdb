// On a real X server with a session bus of the test's own: the desktop's
// portal switching between light and dark restyles the search panel and the
// settings window at once, while both are open.
#include <QLineEdit>

#include "panel/panel_x11_test_support.h"
#include "platform/appearance/portal_appearance.h"
#include "platform/appearance/stand_in_portal.h"
#include "settings_window/settings_tabs.h"
#include "settings_window/settings_window.h"
#include "style/glass.h"

namespace tarnix::settings_window {
namespace {

class AppearanceX11Test : public panel::x11test::PanelFixture {
  protected:
    static void SetUpTestSuite() {
        // Before the application connects to any session bus. GSettings in
        // memory: GLib's own bus connection would end the program with
        // SIGTERM when the test's bus goes away.
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        bus = new platform::testing::PrivateBus;
        PanelFixture::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        PanelFixture::TearDownTestSuite();
        delete bus;
        bus = nullptr;
    }
    static inline platform::testing::PrivateBus* bus = nullptr;
};

TEST_F(AppearanceX11Test, BothWindowsFollowThePortalsColourScheme) {
    if (!ready()) return;
    if (bus->address().empty()) GTEST_SKIP() << "no dbus-daemon";
    platform::testing::PortalService portal(2);  // light
    ASSERT_TRUE(portal.registered());
    platform::PortalAppearance appearance;
    panel::Glass::setAppearance(&appearance);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return appearance.colorScheme() == platform::ColorScheme::light; },
                        panel::x11test::kDeadlineMs));

    SettingsServices services;
    services.appearance = &appearance;
    SettingsWindowController window(
        services, {{SettingsTab::general,
                    [](SettingsWindowController&, SettingsServices&) { return new QWidget; }}});
    window.show(0);
    makeController();
    controller->show();
    const auto windowIsDark = [&] {
        return window.window()->palette().color(QPalette::Window).lightness() < 128;
    };
    // The panel's text turns light on a dark surface.
    const auto panelIsDark = [&] {
        return controller->searchField()->palette().color(QPalette::Text).lightness() > 128;
    };
    EXPECT_FALSE(windowIsDark());
    EXPECT_FALSE(panelIsDark());

    portal.setColorScheme(1);  // dark
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowIsDark() && panelIsDark(); },
                                panel::x11test::kDeadlineMs));
    portal.setColorScheme(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !windowIsDark() && !panelIsDark(); },
                                panel::x11test::kDeadlineMs));
    controller->tearDown();
    panel::Glass::setAppearance(nullptr);
}

}  // namespace
}  // namespace tarnix::settings_window
