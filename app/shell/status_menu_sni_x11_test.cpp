// The tray icon when a status notifier host starts after Tarnix (a panel at
// login, or openbox and then lxqt-panel): the icon registers with the
// watcher once it appears. Its own program: the toolkit chooses the kind of
// tray once per process.
#include <gtest/gtest.h>

#include <QTest>

#include "shell/tray_x11_test_support.h"

namespace tarnix::shell {
namespace {

TEST(TrayOnALateHost, TheIconRegistersWithAStatusNotifierWatcherThatComesLater) {
    traytest::Desktop& desktop = traytest::desktop();
    if (const auto reason = desktop.skipReason()) GTEST_SKIP() << *reason;
    // Forked before the application exists, as another program.
    traytest::WatcherProcess watcher(desktop.busAddress());
    ASSERT_TRUE(watcher.forked());
    traytest::TrayMenuBeforeAHost program;
    const platform::TrayHosts& hosts = program.hosts;
    const StatusMenu& menu = program.menu;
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
