// The tray icon when a status notifier host starts after Tarnix (a panel at
// login, or openbox and then lxqt-panel): the icon registers with the
// watcher once it appears. Its own program: the toolkit chooses the kind of
// tray once per process.
#include <gtest/gtest.h>

#include <QTest>

#include "platform/tray/tray_hosts.h"
#include "shell/status_menu.h"
#include "shell/tray_x11_test_support.h"
#include "testing/fake_tray_commands.h"
#include "testing/widget_test_app.h"

namespace tarnix::shell {
namespace {

TEST(TrayOnALateHost, TheIconRegistersWithAStatusNotifierWatcherThatComesLater) {
    traytest::Desktop& desktop = traytest::desktop();
    if (const auto reason = desktop.skipReason()) GTEST_SKIP() << *reason;
    // Forked before the application exists, as another program.
    traytest::WatcherProcess watcher(desktop.busAddress());
    ASSERT_TRUE(watcher.forked());
    qt_test::widgetTestApp();
    platform::DesktopTrayHosts hosts;
    FakeTrayCommands commands;
    StatusMenu menu(commands, hosts, std::chrono::milliseconds(1));
    menu.install();
    EXPECT_EQ(hosts.current(), platform::TrayHost::none);
    EXPECT_FALSE(menu.installed());

    watcher.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.installed(); }, 20000))
        << "the watcher's arrival was not seen";
    EXPECT_EQ(hosts.current(), platform::TrayHost::statusNotifier);
    QStringList items;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            items = traytest::WatcherProcess::items();
            return !items.isEmpty();
        },
        20000))
        << "the icon never registered with the watcher";
    EXPECT_EQ(items.size(), 1) << "one icon, registered once";
}

}  // namespace
}  // namespace tarnix::shell
