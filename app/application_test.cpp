// The real program made offscreen in a fresh home, without a folder to index
// (so without an engine) and without a display server: start-up makes the
// panel, and every link and part the program hands out is connected.
#include "application.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTest>
#include <QToolBar>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "actions/open_metrics_store.h"
#include "application_test_home.h"
#include "core/test_support.h"
#include "settings/user_paths.h"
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

// The "What's new" alert, when it is on screen.
bool whatsNewShown() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            if (box->text() == QStringLiteral("What\u2019s new in Tarnix")) return true;
    return false;
}

// A first install lists no changes as new: not at its first start, nor
// once the first-run window is finished and the program starts again.
TEST(ApplicationTest, AFirstInstallShowsNothingNew) {
    FreshHome fresh;
    // The program's paths are worked out once a process (see below).
    const std::string config = settings::UserPaths::current().configHome + "/Tarnix";
    std::filesystem::remove_all(config);
    int argc = 1;
    char arg0[] = "tarnix";
    char* argv[] = {arg0, nullptr};
    for (const bool finished : {false, true}) {
        SCOPED_TRACE(finished ? "after the first run" : "the first start");
        if (finished)
            std::ofstream(config + "/defaults.ini", std::ios::app) << "tarnix.onboarded=true\n";
        Application application(argc, argv);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_FALSE(whatsNewShown());
        EXPECT_NE(enginetest::slurp(config + "/defaults.ini").find("tarnix.whatsNew.version="),
                  std::string::npos);
    }
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// What the program keeps (the opened files' history among it) is the user's
// alone: what an older version left open to others is closed at start, and
// what is written while it runs stays so.
TEST(ApplicationTest, TheProgramsFilesAreTheUsersAlone) {
    FreshHome fresh;
    // The program's paths are worked out once a process: an earlier test's
    // home, gone since, when one ran before.
    const settings::UserPaths& paths = settings::UserPaths::current();
    const std::string config = paths.configHome + "/Tarnix";
    const std::string support = paths.appSupportDir;
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(support);
    std::ofstream(config + "/defaults.ini") << "[General]\n";
    std::ofstream(support + "/clipboard.json") << "[]";
    for (const std::string& folder : {config, support}) ::chmod(folder.c_str(), 0755);
    ::chmod((config + "/defaults.ini").c_str(), 0644);
    ::chmod((support + "/clipboard.json").c_str(), 0644);

    int argc = 1;
    char arg0[] = "tarnix";
    char* argv[] = {arg0, nullptr};
    Application application(argc, argv);
    QCoreApplication::processEvents();
    // Opens are counted in the user defaults, written as QSettings writes.
    actions::OpenMetricsStore::shared().record(fresh.home() + "/notes.txt");
    actions::OpenMetricsStore::shared().flush();
    EXPECT_NE(enginetest::slurp(config + "/defaults.ini").find("notes.txt"), std::string::npos);

    EXPECT_EQ(modeOf(config), 0700u);
    EXPECT_EQ(modeOf(config + "/defaults.ini"), 0600u);
    EXPECT_EQ(modeOf(support), 0700u);
    EXPECT_EQ(modeOf(support + "/clipboard.json"), 0600u);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(support)) {
        const mode_t mode = modeOf(entry.path());
        EXPECT_EQ(mode & 077, 0u) << entry.path() << " " << std::oct << mode;
    }
    // An earlier test's home, made again here, goes again (only such a one).
    const std::filesystem::path earlier = std::filesystem::path(paths.home).parent_path();
    if (paths.home != fresh.home() &&
        earlier.parent_path() == std::filesystem::temp_directory_path() &&
        earlier.filename().string().starts_with("tarnix-"))
        std::filesystem::remove_all(earlier);
}

// Every control of every settings tab is reached with Tab and, in the
// opposite order, with Shift+Tab, starting from the tab's button in the tab
// bar; the focus never stays inside one control, nor leaves the window. On
// a desktop with keyboard settings, the Hotkey tab shows a button that opens
// them.
class SettingsTabOrder : public testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(KeyboardSettings, SettingsTabOrder, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Installed" : "Absent";
                         });

TEST_P(SettingsTabOrder, TabReachesEveryControlOfEverySettingsTab) {
    const bool keyboardSettings = GetParam();
    FreshHome fresh(keyboardSettings ? std::vector<std::string>{"xfce-keyboard-settings.desktop"}
                                     : std::vector<std::string>{},
                    "XFCE");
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
        if (tab == settings_window::SettingsTab::hotkey) {
            const bool shown = std::any_of(controls.begin(), controls.end(), [](QWidget* c) {
                auto* b = qobject_cast<QAbstractButton*>(c);
                return b && b->text() == QStringLiteral("Open Keyboard Settings");
            });
            EXPECT_EQ(shown, keyboardSettings);
        }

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
                ASSERT_NE(now, nullptr) << "the focus left the window";
                ASSERT_EQ(now->window(), window->window());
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
