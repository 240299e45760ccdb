// The real program made offscreen in a fresh home, without a folder to index
// (so without an engine) and without a display server: start-up makes the
// panel, and every link and part the program hands out is connected.
#include "application.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <QToolBar>
#include <QWidget>

#include <filesystem>
#include <string>
#include <vector>

#include "application_test_home.h"
#include "settings_window/settings_window.h"

namespace tarnix {
namespace {

TEST(ApplicationTest, StartUpConnectsEveryPartItHandsOut) {
    FreshHome fresh;
    int argc = 1;
    char arg0[] = "tarnix";
    char* argv[] = {arg0, nullptr};
    Application application(argc, argv);
    EXPECT_EQ(application.panel(), nullptr) << "the panel waits for the event loop";
    // Start-up's steps run on the loop's first turn.
    QCoreApplication::processEvents();
    ASSERT_NE(application.panel(), nullptr);
    EXPECT_EQ(application.unconnected(), std::vector<std::string>{});
}

// Every control of every settings tab is reached with Tab and, in the
// opposite order, with Shift+Tab, starting from the tab's button in the tab
// bar; the focus never stays inside one control.
TEST(ApplicationTest, TabReachesEveryControlOfEverySettingsTab) {
    FreshHome fresh;
    int argc = 1;
    char arg0[] = "tarnix";
    char* argv[] = {arg0, nullptr};
    Application application(argc, argv);
    QCoreApplication::processEvents();
    settings_window::SettingsWindowEntry* entry = application.settingsWindow();
    ASSERT_NE(entry, nullptr);
    entry->show(0);
    settings_window::SettingsWindowController* window = entry->window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    QToolBar* bar = window->window()->findChild<QToolBar*>();
    ASSERT_NE(bar, nullptr);

    for (const settings_window::SettingsTab tab : window->tabs()) {
        const std::string title = settings_window::tabInfo(tab).title;
        SCOPED_TRACE(title);
        window->selectTab(tab);
        QCoreApplication::processEvents();
        QWidget* page = window->page(tab);
        ASSERT_NE(page, nullptr);
        QWidget* button = nullptr;
        for (QAction* a : bar->actions())
            if (a->objectName().toStdString() == settings_window::toolbarItemIdentifier(tab))
                button = bar->widgetForAction(a);
        ASSERT_NE(button, nullptr);

        // The controls a keyboard user must reach: shown, enabled, taking
        // the focus by Tab (through the widget a control hands its focus to).
        const auto target = [](QWidget* w) {
            while (w->focusProxy()) w = w->focusProxy();
            return w;
        };
        std::vector<QWidget*> controls;
        for (QWidget* w : page->findChildren<QWidget*>()) {
            QWidget* t = target(w);
            if (!w->isVisibleTo(window->window()) || !t->isEnabled() ||
                !(t->focusPolicy() & Qt::TabFocus))
                continue;
            if (std::find(controls.begin(), controls.end(), t) == controls.end())
                controls.push_back(t);
        }
        ASSERT_FALSE(controls.empty());

        for (const bool forward : {true, false}) {
            SCOPED_TRACE(forward ? "Tab" : "Shift+Tab");
            button->setFocus(Qt::TabFocusReason);
            std::vector<QWidget*> visited;
            // Round the window's chain once: back at the tab button, or past
            // as many steps as the window has widgets.
            const std::size_t bound = window->window()->findChildren<QWidget*>().size() + 2;
            for (std::size_t step = 0; step < bound; ++step) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                                forward ? Qt::NoModifier : Qt::ShiftModifier);
                QWidget* now = QApplication::focusWidget();
                ASSERT_NE(now, nullptr);
                if (now == button) break;
                visited.push_back(now);
            }
            for (QWidget* c : controls) {
                const bool reached = std::find(visited.begin(), visited.end(), c) != visited.end();
                EXPECT_TRUE(reached)
                    << c->metaObject()->className() << " \"" << c->accessibleName().toStdString()
                    << "\" " << c->objectName().toStdString();
            }
        }
    }
}

}  // namespace
}  // namespace tarnix
