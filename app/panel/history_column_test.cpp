#include <gtest/gtest.h>

#include "panel/panel_open_fixture.h"

namespace tarnix::panel {
namespace {

using actions::ActivityEntry;
using opentest::PanelOpenTest;
using settings::Settings;

TEST_F(PanelOpenTest, HistoryEntriesOpenAgainOrSayTheyAreGone) {
    const std::string plan = tmp / "plan.md";
    activity->recordPath(plan, ActivityEntry::Clock::now());
    activity->recordPath(tmp / "gone-before.txt", ActivityEntry::Clock::now());
    controller->show();  // the shown sidebar forgets files that are gone
    ASSERT_EQ(activity->entries().size(), 1u);
    activity->recordPath(tmp / "vanished.txt", ActivityEntry::Clock::now());

    // The file is gone: the message, a beep, the entry leaves; the panel stays.
    opener.accept = false;
    const ActivityEntry vanished = activity->entries().front();
    peer(controller).history().view()->onOpen(vanished);
    EXPECT_EQ(peer(controller).footer()->nameText(),
              QStringLiteral("\u201Cvanished.txt\u201D is no longer there."));
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(activity->entries().size(), 1u);
    EXPECT_TRUE(controller->isVisible());

    opener.accept = true;
    peer(controller).history().view()->onOpen(activity->entries().front());
    EXPECT_EQ(opener.paths.back(), plan);
    EXPECT_EQ(counted, std::vector<std::string>{plan});
    EXPECT_FALSE(controller->isVisible());

    // A window entry does nothing at all.
    controller->show();
    ActivityEntry window;
    window.kind = ActivityEntry::Kind::window;
    window.title = "Terminal";
    window.target = "0x42";
    peer(controller).history().view()->onOpen(window);
    EXPECT_TRUE(controller->isVisible());

    // Pin and remove from the sidebar reach the history.
    peer(controller).history().view()->onPin(activity->entries().front());
    EXPECT_TRUE(activity->entries().front().pinned);
    peer(controller).history().view()->onRemove(activity->entries().front());
    EXPECT_TRUE(activity->entries().empty());
    EXPECT_FALSE(peer(controller).history().view()->emptyLabel()->isHidden());
}

TEST_F(PanelOpenTest, PinAndSidebarToggles) {
    showWithRecents({tmp / "plan.md"});
    ASSERT_EQ(controller->resultsTable()->selection().all.size(), 1u);
    key(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(store->settings().overlayPinned);
    // The list publishes its unchanged selection again (the engine does
    // after a settings change): the confirmation stays.
    controller->resultsTable()->apply({});
    QCoreApplication::processEvents();
    EXPECT_EQ(peer(controller).footer()->nameText(),
              QStringLiteral("Pinned: Tarnix stays open until Esc"));
    EXPECT_EQ(speech.spoken.back(), QStringLiteral("Pinned: Tarnix stays open until Esc"));
    EXPECT_TRUE(controller->session().chrome().pinned);
    key(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(store->settings().overlayPinned);
    EXPECT_EQ(peer(controller).footer()->nameText(), QStringLiteral("Unpinned"));
    EXPECT_FALSE(controller->session().chrome().pinned);

    // Ctrl+\\ on a narrow panel: the setting on, the panel widened, the list focused.
    store->update([](Settings& s) { s.historySidebar = false; });
    controller->panel()->resize(800, 600);
    EXPECT_FALSE(sidebarShown());
    key(Qt::Key_Backslash, Qt::ControlModifier);
    EXPECT_TRUE(store->settings().historySidebar);
    EXPECT_EQ(controller->panel()->width(), TarnixPanel::kDefaultWidth);
    EXPECT_TRUE(sidebarShown());
    EXPECT_FALSE(peer(controller).history().view()->isHidden()) << "the view renders the session";
    EXPECT_EQ(controller->panel()->focusWidget(), peer(controller).history().view()->list());
    EXPECT_EQ(speech.spoken.back(), QStringLiteral("History"));

    // Narrower than 960 hides it; wider shows it again.
    controller->panel()->resize(900, 600);
    EXPECT_FALSE(sidebarShown());
    controller->panel()->resize(1000, 600);
    EXPECT_TRUE(sidebarShown());

    // The toggle: off leaves the width; on from 900 widens.
    peer(controller).history().toggle();
    EXPECT_FALSE(sidebarShown());
    EXPECT_EQ(speech.spoken.back(), QStringLiteral("History hidden"));
    EXPECT_EQ(controller->panel()->width(), 1000);
    controller->panel()->resize(900, 600);
    peer(controller).history().toggle();
    EXPECT_EQ(controller->panel()->width(), TarnixPanel::kDefaultWidth);
    EXPECT_TRUE(sidebarShown());
    EXPECT_EQ(speech.spoken.back(), QStringLiteral("History shown"));

    // Another writer of the settings hides it through the settings' change.
    store->update([](Settings& s) { s.historySidebar = false; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sidebarShown(); }, 5000));
}

}  // namespace
}  // namespace tarnix::panel
