/*
 * Drives StatusMenu with fake commands, which record what was run, and fake tray hosts, which the
 * tests switch by hand. One group of checks triggers the menu's own actions and compares the
 * recorded names; the other calls install(), changes the host and asks whether the icon was made.
 * The menu needs a QApplication before it is built, since its constructor makes a QMenu, so each
 * test calls widgetsApp() first.
 */
#include "shell/status_menu.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <string>
#include <vector>

#include "platform/tray/tray_hosts.h"
#include "testing/fake_tray_commands.h"

namespace tarnix::shell {
namespace {

// Made on the first call and shared by the tests, as a process may hold only one application.
// QApplication keeps references to argc and argv, so these are static too and live as long as it
// does.
QApplication& widgetsApp() {
    static int argc = 1;
    static char arg0[] = "tarnix-test";
    static char* argv[] = {arg0, nullptr};
    static QApplication app(argc, argv);
    return app;
}

using platform::FakeTrayHosts;
using platform::TrayHost;

TEST(StatusMenuTest, TheMenuHoldsItsItemsInOrderAndRunsThem) {
    widgetsApp();
    FakeTrayCommands commands;
    FakeTrayHosts hosts;
    StatusMenu menu(commands, hosts);

    // An empty title marks a separator, whose text is empty as well.
    struct Row {
        const char* title;
        bool enabled;
        const char* shortcut;
    };
    const Row rows[] = {
        {"Show Tarnix", true, ""},
        {"Search file manager selection", true, ""},
        {"Index: starting…", false, ""},
        {"Reindex", true, ""},  // no update backend: no "Check for Updates…"
        {"", true, ""},
        {"Settings…", true, "Ctrl+,"},
        {"", true, ""},
        {"Quit Tarnix", true, "Ctrl+Q"},
    };
    const QList<QAction*> items = menu.menu().actions();
    // Stops the test on a mismatch, because the loop indexes rows by the menu's positions and a
    // longer menu would read past the array.
    ASSERT_EQ(items.size(), static_cast<qsizetype>(std::size(rows)));
    for (qsizetype i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(rows[i].title);
        EXPECT_EQ(items[i]->isSeparator(), *rows[i].title == '\0');
        EXPECT_EQ(items[i]->text().toStdString(), rows[i].title);
        EXPECT_EQ(items[i]->isEnabled(), rows[i].enabled);
        EXPECT_EQ(items[i]->shortcut().toString(QKeySequence::PortableText).toStdString(),
                  rows[i].shortcut);
        // The disabled status line is triggered too and must record nothing: eight rows less two
        // separators and that line leave the five names expected below.
        if (!items[i]->isSeparator()) items[i]->trigger();
    }
    EXPECT_EQ(commands.ran,
              (std::vector<std::string>{"show", "selection", "reindex", "settings", "quit"}));

    menu.setStatusLine("Index: ready · 512 files");
    EXPECT_EQ(menu.statusAction().text().toStdString(), "Index: ready · 512 files");
    EXPECT_FALSE(menu.statusAction().isEnabled());
}

TEST(StatusMenuTest, UpdatesAreOfferedOnlyWithABackend) {
    widgetsApp();
    for (const bool backend : {false, true}) {
        FakeTrayCommands commands;
        // Has to be set before the menu is built, since the constructor asks canCheckForUpdates()
        // once.
        commands.updates = backend;
        FakeTrayHosts hosts;
        StatusMenu menu(commands, hosts);
        QAction* updates = nullptr;
        for (QAction* item : menu.menu().actions())
            if (item->text() == QStringLiteral("Check for Updates…")) updates = item;
        ASSERT_EQ(updates != nullptr, backend);
        if (!updates) continue;
        EXPECT_TRUE(updates->isEnabled());
        updates->trigger();
        EXPECT_EQ(commands.ran, std::vector<std::string>{"updates"});
    }
}

// Without a tray host the program runs on, and the icon is made when a host
// appears later: at once for a status notifier host, after a moment for an
// X screen's tray alone (a status notifier host coming with it is preferred).
TEST(StatusMenuTest, TheIconAppearsWhenATrayHostDoes) {
    widgetsApp();
    struct Case {
        const char* what;
        std::vector<TrayHost> hosts;  // set one after the other after install()
        bool installedAtOnce;
    };
    const Case cases[] = {
        {"none at all", {}, false},
        {"a status notifier host later", {TrayHost::statusNotifier}, true},
        {"an X screen's tray later", {TrayHost::xembed}, false},
        {"a status notifier host joins the X tray",
         {TrayHost::xembed, TrayHost::statusNotifier},
         true},
        {"the X tray leaves again", {TrayHost::xembed, TrayHost::none}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTrayCommands commands;
        FakeTrayHosts hosts;
        // A wait of 1 ms in place of kSettle keeps the X tray cases short.
        StatusMenu menu(commands, hosts, std::chrono::milliseconds(1));
        menu.install();
        EXPECT_FALSE(menu.installed());
        // No events are processed between these changes and the check below, so the settle timer
        // cannot fire yet, however short it is. An icon seen there was made directly by
        // hostsChanged().
        for (TrayHost host : c.hosts) hosts.set(host);
        EXPECT_EQ(menu.installed(), c.installedAtOnce);
        // The last host decides: xembed then none expects no icon, while xembed then
        // statusNotifier already has one and the wait ends at once.
        const bool later = !c.hosts.empty() && c.hosts.back() != TrayHost::none;
        if (later) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return menu.installed(); }, 5000));
        } else {
            QCoreApplication::processEvents();  // a stopped wait ends nothing
            EXPECT_FALSE(menu.installed());
        }
        // Works with or without an icon, as the text belongs to the menu's action.
        menu.setStatusLine("Index: cold · 0 files");
    }
    // A host there from the start shows the icon at start.
    FakeTrayCommands commands;
    FakeTrayHosts hosts;
    hosts.set(TrayHost::statusNotifier);
    StatusMenu menu(commands, hosts);
    // The host was set before anything listened for changes; install() still sees it because it
    // calls hostsChanged() itself, and a status notifier host skips the default settle time.
    menu.install();
    EXPECT_TRUE(menu.installed());
}

}  // namespace
}  // namespace tarnix::shell
