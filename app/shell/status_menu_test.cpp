#include "shell/status_menu.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <string>
#include <vector>

#include "testing/fake_tray_commands.h"

namespace tarnix::shell {
namespace {

QApplication& widgetsApp() {
    static int argc = 1;
    static char arg0[] = "tarnix-test";
    static char* argv[] = {arg0, nullptr};
    static QApplication app(argc, argv);
    return app;
}

TEST(StatusMenuTest, TheMenuHoldsItsItemsInOrderAndRunsThem) {
    widgetsApp();
    FakeTrayCommands commands;
    StatusMenu menu(commands);

    struct Row {
        const char* title;
        bool enabled;
        const char* shortcut;
    };
    const Row rows[] = {
        {"Show Tarnix", true, ""},
        {"Search file manager selection", true, ""},
        {"Index: starting…", false, ""},
        {"Reindex", true, ""},
        {"Check for Updates…", false, ""},  // no update backend
        {"", true, ""},
        {"Settings…", true, "Ctrl+,"},
        {"", true, ""},
        {"Quit Tarnix", true, "Ctrl+Q"},
    };
    const QList<QAction*> items = menu.menu().actions();
    ASSERT_EQ(items.size(), static_cast<qsizetype>(std::size(rows)));
    for (qsizetype i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(rows[i].title);
        EXPECT_EQ(items[i]->isSeparator(), *rows[i].title == '\0');
        EXPECT_EQ(items[i]->text().toStdString(), rows[i].title);
        EXPECT_EQ(items[i]->isEnabled(), rows[i].enabled);
        EXPECT_EQ(items[i]->shortcut().toString(QKeySequence::PortableText).toStdString(),
                  rows[i].shortcut);
        if (!items[i]->isSeparator()) items[i]->trigger();
    }
    EXPECT_EQ(commands.ran,
              (std::vector<std::string>{"show", "selection", "reindex", "settings", "quit"}));

    menu.setStatusLine("Index: ready · 512 files · Δ 0");
    EXPECT_EQ(menu.statusAction().text().toStdString(), "Index: ready · 512 files · Δ 0");
    EXPECT_FALSE(menu.statusAction().isEnabled());
}

TEST(StatusMenuTest, UpdatesAreCheckedOnlyWithABackend) {
    widgetsApp();
    for (const bool backend : {false, true}) {
        FakeTrayCommands commands;
        commands.updates = backend;
        StatusMenu menu(commands);
        QAction* updates = menu.menu().actions().at(4);
        ASSERT_EQ(updates->text().toStdString(), "Check for Updates…");
        EXPECT_EQ(updates->isEnabled(), backend);
        updates->trigger();
        EXPECT_EQ(commands.ran,
                  backend ? std::vector<std::string>{"updates"} : std::vector<std::string>{});
    }
}

TEST(StatusMenuTest, WithoutATrayHostTheProgramRunsOn) {
    widgetsApp();
    FakeTrayCommands commands;
    StatusMenu menu(commands);
    menu.install();  // the offscreen platform has no tray
    EXPECT_FALSE(menu.installed());
    menu.setStatusLine("Index: cold · 0 files · Δ 0");
}

}  // namespace
}  // namespace tarnix::shell
