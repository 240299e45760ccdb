#include "settings_window/settings_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTableWidget>
#include <QToolBar>

#include "settings_window/diagnostics_tab.h"
#include "settings_window/diagnostics_test_support.h"
#include "settings_window/settings_tabs.h"
#include "testing/widget_test_app.h"

namespace tarnix::settings_window {
namespace {

// Two plain pages stand for the registered tabs, so the window is tested
// apart from what the tabs need.
std::vector<TabRegistration> plainTabs(int* made) {
    auto page = [made](SettingsWindowController&, SettingsServices&) {
        ++*made;
        return new QWidget;
    };
    return {{SettingsTab::diagnostics, page}, {SettingsTab::general, page}};
}

TEST(SettingsWindowTest, TabsInFixedOrderMadeOnceAndTheSizeKept) {
    qt_test::widgetTestApp();
    SettingsServices services;
    int made = 0;
    SettingsWindowController window(services, plainTabs(&made));
    EXPECT_EQ(window.tabs(),
              (std::vector<SettingsTab>{SettingsTab::general, SettingsTab::diagnostics}));
    EXPECT_EQ(made, 1);  // General, at creation
    EXPECT_EQ(window.window()->windowTitle(), "General");

    window.show(3);  // Assist is not part of this program: the current tab stays
    EXPECT_TRUE(window.window()->isVisible());
    EXPECT_EQ(window.currentTab(), SettingsTab::general);
    window.show(shell::SettingsWindowLink::kIndexTab);  // nor is Index yet
    EXPECT_EQ(window.currentTab(), SettingsTab::general);
    window.show(-1);
    window.show(9);
    EXPECT_EQ(window.currentTab(), SettingsTab::general);

    window.window()->resize(900, 700);
    window.show(5);
    EXPECT_EQ(window.currentTab(), SettingsTab::diagnostics);
    EXPECT_EQ(window.window()->windowTitle(), "Diagnostics");
    EXPECT_EQ(window.window()->size(), QSize(900, 700));
    QWidget* diagnostics = window.page(SettingsTab::diagnostics);
    window.window()->close();  // hidden, never destroyed
    window.show(0);
    window.show(5);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(window.page(SettingsTab::diagnostics), diagnostics);
    EXPECT_EQ(window.window()->minimumSize(), QSize(640, 520));

    const QList<QAction*> actions = window.window()->findChild<QToolBar*>()->actions();
    QStringList ids;
    for (QAction* a : actions)
        if (!a->objectName().isEmpty()) ids << a->objectName();
    EXPECT_EQ(ids, (QStringList{"tarnix.settings.general", "tarnix.settings.diagnostics"}));
    EXPECT_EQ(toolbarItemIdentifier(SettingsTab::launcher), "tarnix.settings.launcher");
}

TEST(SettingsWindowTest, TheDiagnosticsTabFollowsTheSourceItIsHanded) {
    qt_test::widgetTestApp();
    SettingsServices services;
    testing::SettableDiagnostics engine;
    // The program's Diagnostics tab alone: it needs nothing of the services.
    std::vector<TabRegistration> tabs = registeredTabs();
    std::erase_if(tabs, [](const TabRegistration& r) { return r.tab != SettingsTab::diagnostics; });
    SettingsWindowController window(services, tabs);
    window.show(5);
    auto* tab = dynamic_cast<DiagnosticsTab*>(window.page(SettingsTab::diagnostics));
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->table()->rowCount(), 13);
    EXPECT_EQ(tab->table()->item(1, 1)->text().toStdString(),
              groupedNumber(248731));  // the sample source
    EXPECT_EQ(tab->chart()->samples().size(), 64u);
    window.setDiagnosticsSource(&engine);
    EXPECT_EQ(tab->table()->item(1, 1)->text(), "12");
    EXPECT_EQ(tab->table()->item(3, 1)->text(), "Never");
    EXPECT_TRUE(tab->chart()->samples().empty());
    EXPECT_EQ(tab->chart()->accessibleName(), "Search latency: no queries recorded yet");
}

TEST(SettingsWindowTest, SummarySentences) {
    qt_test::widgetTestApp();
    SettingsServices services;
    int made = 0;
    SettingsWindowController window(services, plainTabs(&made));
    testing::SettableDiagnostics f;
    window.setDiagnosticsSource(&f);
    EXPECT_EQ(window.offlineVolumeSummary(), "No remembered disks are currently ejected.");
    f.offline = 1;
    EXPECT_EQ(window.offlineVolumeSummary(),
              "1 remembered disk is ejected; its files stay searchable with an offline badge.");
    f.offline = 2;
    EXPECT_EQ(window.offlineVolumeSummary(),
              "2 remembered disks are ejected; their files stay searchable with an offline badge.");
    EXPECT_EQ(window.semanticStats(), "No files embedded yet.");
    f.bytes = 4096;
    EXPECT_EQ(window.semanticStats(), "0 files embedded, " + byteCount(4096) + " on disk.");
    f.vectors = 1;
    EXPECT_EQ(window.semanticStats(), "1 file embedded, " + byteCount(4096) + " on disk.");
}

}  // namespace
}  // namespace tarnix::settings_window
