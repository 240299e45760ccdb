#include "settings_window/settings_window.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QStyleOption>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstdlib>

#include "platform/appearance/fake_appearance.h"
#include "settings_window/diagnostics_tab.h"
#include "settings_window/diagnostics_test_support.h"
#include "settings_window/settings_tabs.h"
#include "style/glass.h"
#include "testing/widget_test_app.h"

namespace tarnix::settings_window {
namespace {

// Two plain pages stand for the registered tabs, so the window is tested
// apart from what the tabs need.
std::vector<TabRegistration> plainTabs(int* made) {
    // Counts the pages made, through a pointer, so the counter must outlive the window: pages are
    // also made long after construction.
    auto page = [made](SettingsWindowController&, SettingsServices&) {
        ++*made;
        return new QWidget;
    };
    // Listed against the bar order on purpose, so a window that did not sort its tabs would fail
    // the order check.
    return {{SettingsTab::diagnostics, page}, {SettingsTab::general, page}};
}

// Walks one window through unknown tabs, a resize, a switch and a reopening, checking after each
// that only what should change did.
TEST(SettingsWindowTest, TabsInFixedOrderMadeOnceAndTheSizeKept) {
    qt_test::widgetTestApp();
    SettingsServices services;
    int made = 0;
    SettingsWindowController window(services, plainTabs(&made));
    EXPECT_EQ(window.tabs(),
              (std::vector<SettingsTab>{SettingsTab::general, SettingsTab::diagnostics}));
    EXPECT_EQ(made, 1);  // General, at creation
    EXPECT_EQ(window.window()->windowTitle(), "Tarnix Settings \u2014 General");

    window.show(3);  // Assist is not part of this program: the current tab stays
    EXPECT_TRUE(window.window()->isVisible());
    EXPECT_EQ(window.currentTab(), SettingsTab::general);
    window.show(shell::SettingsWindowLink::kIndexTab);  // nor is Index yet
    EXPECT_EQ(window.currentTab(), SettingsTab::general);
    // Outside the fixed range, so tabAt() already finds no tab; 3 above is in range and is turned
    // down by selectTab() instead.
    window.show(-1);
    window.show(9);
    EXPECT_EQ(window.currentTab(), SettingsTab::general);

    // Differs from both the initial and the minimum size, so a switch that fell back to either
    // would show.
    window.window()->resize(900, 700);
    window.show(5);
    EXPECT_EQ(window.currentTab(), SettingsTab::diagnostics);
    EXPECT_EQ(window.window()->windowTitle(), "Tarnix Settings \u2014 Diagnostics");
    EXPECT_EQ(window.window()->size(), QSize(900, 700));
    QWidget* diagnostics = window.page(SettingsTab::diagnostics);
    window.window()->close();  // hidden, never destroyed
    window.show(0);
    window.show(5);
    // One General and one Diagnostics page, although each tab was opened again after the close.
    EXPECT_EQ(made, 2);
    EXPECT_EQ(window.page(SettingsTab::diagnostics), diagnostics);
    EXPECT_EQ(window.window()->minimumSize(), QSize(640, 520));

    const QList<QAction*> actions = window.window()->findChild<QToolBar*>()->actions();
    QStringList ids;
    // The bar also holds actions for the two spacers, which have no object name and are left out
    // here.
    for (QAction* a : actions)
        if (!a->objectName().isEmpty()) ids << a->objectName();
    EXPECT_EQ(ids, (QStringList{"tarnix.settings.general", "tarnix.settings.diagnostics"}));
    EXPECT_EQ(toolbarItemIdentifier(SettingsTab::launcher), "tarnix.settings.launcher");
}

TEST(SettingsWindowTest, EscapeClosesTheWindowAndCtrlQQuits) {
    qt_test::widgetTestApp();
    SettingsServices services;
    int quits = 0;
    services.quit = [&quits] { ++quits; };
    int made = 0;
    SettingsWindowController window(services, plainTabs(&made));
    window.show(0);
    // Window shortcuts fire only in the active window, so a key sent earlier could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.window()));
    QTest::keyClick(window.window(), Qt::Key_Escape);
    EXPECT_FALSE(window.window()->isVisible());
    window.show(0);
    EXPECT_TRUE(window.window()->isVisible()) << "hidden, not gone";
    // The reopened window has to become active again before its shortcuts work.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.window()));
    QTest::keyClick(window.window(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
}

// Opened from another window, the settings put the focus on the page's
// first control (not on a tab of the bar, where Space would switch pages),
// and closed by Escape they give it back where it was.
TEST(SettingsWindowTest, OpensOnThePagesFirstControlAndEscapeGivesTheFocusBack) {
    qt_test::widgetTestApp();
    SettingsServices services;
    // Filled by the factory, which the window's constructor runs for its first tab; it turns null
    // if the box is deleted.
    QPointer<QCheckBox> first;
    const auto page = [&first](SettingsWindowController&, SettingsServices&) {
        auto* made = new QWidget;
        auto* layout = new QVBoxLayout(made);
        first = new QCheckBox(QStringLiteral("Start Tarnix at login"));
        layout->addWidget(first);
        layout->addWidget(new QCheckBox(QStringLiteral("Show folders")));
        return made;
    };
    SettingsWindowController window(services, {{SettingsTab::general, page}});
    QWidget panel;
    // The place the focus must come back to. The panel is shown and active before the field takes
    // the focus, so the field is the application's focus widget when the settings open.
    auto* field = new QLineEdit(&panel);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    field->setFocus();

    window.show(0);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.window()));
    ASSERT_TRUE(first);
    EXPECT_EQ(QApplication::focusWidget(), first.data());
    // The style draws the focus ring only for a focus the keyboard moved.
    QStyleOption drawn;
    // Fills the state as a style would see it. The keyboard flag comes from the window attribute
    // that focusFirstControl() sets; without it the box has the focus but no ring.
    drawn.initFrom(first);
    EXPECT_TRUE(drawn.state & QStyle::State_HasFocus);
    EXPECT_TRUE(drawn.state & QStyle::State_KeyboardFocusChange);
    QTest::keyClick(window.window(), Qt::Key_Escape);
    EXPECT_FALSE(window.window()->isVisible());
    // The closing window asks for the panel's activation, which may arrive a little later, so the
    // focus is read after the wait.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&panel));
    EXPECT_EQ(QApplication::focusWidget(), field);
}

// Runs the real factory, so it covers the first source given to the tab as well as the signal that
// brings later ones.
TEST(SettingsWindowTest, TheDiagnosticsTabFollowsTheSourceItIsHanded) {
    qt_test::widgetTestApp();
    SettingsServices services;
    testing::SettableDiagnostics engine;
    // The program's Diagnostics tab alone: it needs nothing of the services.
    std::vector<TabRegistration> tabs = registeredTabs();
    // Works on a copy; the shared list behind registeredTabs() keeps all its tabs.
    std::erase_if(tabs, [](const TabRegistration& r) { return r.tab != SettingsTab::diagnostics; });
    SettingsWindowController window(services, tabs);
    // 5 is the tab's fixed place, not its place in this bar, where it is the only one.
    window.show(5);
    auto* tab = dynamic_cast<DiagnosticsTab*>(window.page(SettingsTab::diagnostics));
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->table()->rowCount(), 13);
    // Every row shows, none hidden below the table's edge.
    QCoreApplication::processEvents();
    // Row 12 is the last of the 13, counted from 0; its top plus its height must not pass the
    // bottom of the visible area.
    EXPECT_LE(tab->table()->rowViewportPosition(12) + tab->table()->rowHeight(12),
              tab->table()->viewport()->height());
    EXPECT_EQ(tab->table()->item(1, 1)->text().toStdString(),
              groupedNumber(248731));  // the sample source
    EXPECT_EQ(tab->chart()->samples().size(), 64u);
    // The page already exists, so the new values can only reach it through
    // diagnosticsSourceChanged.
    window.setDiagnosticsSource(&engine);
    EXPECT_EQ(tab->table()->item(1, 1)->text(), "12");
    EXPECT_EQ(tab->table()->item(3, 1)->text(), "Never");
    EXPECT_TRUE(tab->chart()->samples().empty());
    EXPECT_EQ(tab->chart()->accessibleName(), "Search latency: no queries recorded yet");
}

// Changes the source's fields without handing it over again, so it also shows that the sentences
// are worked out anew on each call.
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
    // Bytes without vectors: the "No files" sentence holds only when both are zero, and a count of
    // 0 takes the plural.
    f.bytes = 4096;
    EXPECT_EQ(window.semanticStats(), "0 files embedded, " + byteCount(4096) + " on disk.");
    f.vectors = 1;
    EXPECT_EQ(window.semanticStats(), "1 file embedded, " + byteCount(4096) + " on disk.");
}

TEST(SettingsWindowTest, TheTabBarIsWorkedFromTheKeyboardAndByAssistiveActions) {
    qt_test::widgetTestApp();
    SettingsServices services;
    int made = 0;
    std::vector<TabRegistration> tabs = plainTabs(&made);
    // Added last but sorted between General and Diagnostics, which gives the bar three tabs and
    // lets forward and backward steps end in different places.
    tabs.push_back({SettingsTab::hotkey,
                    [](SettingsWindowController&, SettingsServices&) { return new QWidget; }});
    SettingsWindowController window(services, tabs);
    window.show(0);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.window()));
    QToolBar* bar = window.window()->findChild<QToolBar*>();
    // Finds a button as the window does, by the object name of its action; null when the bar has
    // no such tab.
    const auto button = [&](SettingsTab tab) {
        for (QAction* a : bar->actions())
            if (a->objectName() == QString::fromStdString(toolbarItemIdentifier(tab)))
                return bar->widgetForAction(a);
        return static_cast<QWidget*>(nullptr);
    };
    // Checks that the page itself is on screen, not just that the current tab was recorded.
    const auto shown = [&] { return window.page(window.currentTab())->isVisible(); };

    // The tab bar is in the Tab chain; its arrows move to a tab and open it.
    QWidget* general = button(SettingsTab::general);
    ASSERT_NE(general, nullptr);
    EXPECT_TRUE(general->focusPolicy() & Qt::TabFocus);
    general->setFocus(Qt::TabFocusReason);
    struct Step {
        int key;
        Qt::KeyboardModifiers modifiers;
        SettingsTab then;
    };
    // Each step starts where the one before ended, the first from General, so a changed line
    // shifts the ones after it. The order is General, Hotkey, Diagnostics, and both directions
    // wrap round.
    const std::vector<Step> steps = {
        {Qt::Key_Right, Qt::NoModifier, SettingsTab::hotkey},
        {Qt::Key_Right, Qt::NoModifier, SettingsTab::diagnostics},
        {Qt::Key_Right, Qt::NoModifier, SettingsTab::general},  // round again
        {Qt::Key_Left, Qt::NoModifier, SettingsTab::diagnostics},
        {Qt::Key_Tab, Qt::ControlModifier, SettingsTab::general},
        {Qt::Key_PageDown, Qt::ControlModifier, SettingsTab::hotkey},
        {Qt::Key_PageUp, Qt::ControlModifier, SettingsTab::general},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, SettingsTab::diagnostics},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        // Sent to whatever has the focus: after an arrow key that must be the new tab's button, or
        // the next arrow would count from the wrong tab. The Ctrl steps are window shortcuts and
        // leave the focus where it is.
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(step.key),
                        step.modifiers);
        EXPECT_EQ(window.currentTab(), step.then);
        EXPECT_TRUE(shown());
    }

    // A screen reader's Toggle on a tab opens it, as a click does.
    QAccessibleInterface* hotkey =
        QAccessible::queryAccessibleInterface(button(SettingsTab::hotkey));
    ASSERT_NE(hotkey, nullptr);
    ASSERT_NE(hotkey->actionInterface(), nullptr);
    // Checks the action without a click, which works because the window listens for toggled.
    hotkey->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(window.currentTab(), SettingsTab::hotkey);
    EXPECT_TRUE(shown());
    EXPECT_TRUE(hotkey->state().checked);
    EXPECT_EQ(hotkey->text(QAccessible::Name), "Hotkey");
}

// Measures painted pixels, since the rim exists only in what the style draws. A table cell and a
// plain check box are both tried, as they are painted by different widgets.
TEST(SettingsWindowTest, UncheckedBoxesStandOutInTheDarkScheme) {
    qt_test::widgetTestApp();
    platform::FakeAppearance dark;
    dark.set(platform::ColorScheme::dark, false);
    // Set before the window is made, because its constructor already takes the palette from Glass.
    panel::Glass::setAppearance(&dark);
    SettingsServices services;
    services.appearance = &dark;
    // Both are set by the factory while the window is being constructed, and belong to the page.
    QTableWidget* table = nullptr;
    QCheckBox* box = nullptr;
    SettingsWindowController window(
        services, {{SettingsTab::general, [&](SettingsWindowController&, SettingsServices&) {
                        auto* page = new QWidget;
                        auto* layout = new QVBoxLayout(page);
                        table = new QTableWidget(1, 1);
                        auto* item = new QTableWidgetItem;
                        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
                        item->setCheckState(Qt::Unchecked);
                        table->setItem(0, 0, item);
                        box = new QCheckBox;
                        layout->addWidget(table);
                        layout->addWidget(box);
                        return page;
                    }}});
    window.show(0);
    QCoreApplication::processEvents();
    ASSERT_TRUE(table && box);
    // How far the lightest or darkest pixel of the area is from its background.
    const auto contrast = [](QWidget* w, QRect area, QColor background) {
        const QImage image = w->grab(area).toImage();
        // The greatest difference in lightness, on a scale of 0 to 255: a background of 40 with a
        // rim pixel of 150 gives 110, which passes the limit of 80 below.
        int most = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                most = std::max(
                    most, std::abs(image.pixelColor(x, y).lightness() - background.lightness()));
        return most;
    };
    // In the viewport's coordinates, which is why the viewport is grabbed below and not the table.
    const QRect cell = table->visualRect(table->model()->index(0, 0));
    // A table cell lies on the Base colour and the plain box on the Window colour, so each is
    // measured against its own background.
    EXPECT_GT(contrast(table->viewport(), cell, table->palette().color(QPalette::Base)), 80);
    EXPECT_GT(contrast(box, box->rect(), box->palette().color(QPalette::Window)), 80);
    // Glass was given the address of a local object, so it is taken back before that object goes
    // out of scope.
    panel::Glass::setAppearance(nullptr);
}

}  // namespace
}  // namespace tarnix::settings_window
