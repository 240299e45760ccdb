// The tray icon when an XEmbed tray (Xfce's or LXDE's panel, stalonetray)
// starts after Tarnix: the icon asks to dock there once the tray announces
// itself. Its own program: the toolkit chooses the kind of tray once per
// process.
#include <gtest/gtest.h>

#include <QTest>

#include "shell/tray_x11_test_support.h"

namespace tarnix::shell {
namespace {

TEST(TrayOnALateHost, TheIconDocksInAnXEmbedTrayThatComesLater) {
    traytest::Desktop& desktop = traytest::desktop();
    if (const auto reason = desktop.skipReason()) GTEST_SKIP() << *reason;
    traytest::TrayMenuBeforeAHost program;
    const platform::TrayHosts& hosts = program.hosts;
    const StatusMenu& menu = program.menu;
    EXPECT_EQ(hosts.current(), platform::TrayHost::none);
    EXPECT_FALSE(menu.installed());

    traytest::StandInXEmbedTray tray;
    ASSERT_TRUE(tray.ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.installed(); }, 20000))
        << "the tray's arrival was not seen";
    EXPECT_EQ(hosts.current(), platform::TrayHost::xembed);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tray.dockRequested(); }, 20000))
        << "the icon never asked the tray to dock it";
}

}  // namespace
}  // namespace tarnix::shell
