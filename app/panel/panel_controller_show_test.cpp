/*
 * Checks what the panel lists for an empty query and how it behaves across a screen lock. The
 * first test passes made-up engine hits straight to the merge, so no index is needed. The second
 * calls the lock and unlock handlers directly, once with the panel open and once with it
 * dismissed.
 */
#include <gtest/gtest.h>

#include "panel/panel_open_fixture.h"

namespace tarnix::panel {
namespace {

using actions::ActivityEntry;
using opentest::PanelOpenTest;
using settings::Settings;

TEST_F(PanelOpenTest, RecentsComeFirstForTheEmptyQueryWithoutDuplicates) {
    const std::string plan = tmp / "plan.md", notes = tmp / "notes.txt";
    recents->record(plan);
    recents->record(notes);
    Hit engineHit = actions::RecentsStore::hitFor(plan);
    // The score tells the engine's hit for plan.md from the recent entry with the same path.
    engineHit.score = 500;
    Hit other = actions::RecentsStore::hitFor(tmp / "home");
    const std::vector<Hit> engineHits{other, engineHit};

    for (const QString& text : {QString(), QStringLiteral("   ")}) {
        controller->searchField()->setText(text);
        const std::vector<Hit> merged = peer(controller).merged(engineHits);
        // Two engine hits plus notes.txt; the recent plan.md is dropped as a duplicate.
        ASSERT_EQ(merged.size(), 3u);
        EXPECT_EQ(merged[0].path, notes);  // the recent the engine did not return
        EXPECT_EQ(merged[2].score, 500);   // the engine's own hit, where it put it
    }
    controller->searchField()->setText(QStringLiteral("plan"));
    // A query with text adds no recents: just the engine's two hits remain.
    EXPECT_EQ(peer(controller).merged(engineHits).size(), 2u);
    controller->searchField()->clear();
    store->update([](Settings& s) { s.showRecents = false; });
    // With recents off, an empty query drops the engine's hits too.
    EXPECT_TRUE(peer(controller).merged(engineHits).empty());
}

TEST_F(PanelOpenTest, ScreenLockHidesAndTheUnlockBringsThePanelBack) {
    controller->show();
    controller->searchField()->setText(QStringLiteral("plan"));
    const QVariant savedFrame = defaults.value(QString::fromLatin1(kPanelFrameKey));
    peer(controller).hideForScreenLock();
    EXPECT_FALSE(controller->isVisible());
    EXPECT_TRUE(peer(controller).hiddenForLock());
    controller->panel()->move(300, 300);  // while locked nothing is saved
    EXPECT_EQ(defaults.value(QString::fromLatin1(kPanelFrameKey)), savedFrame);
    peer(controller).screenDidUnlock();
    EXPECT_TRUE(controller->isVisible());
    EXPECT_FALSE(peer(controller).hiddenForLock());
    EXPECT_EQ(controller->searchField()->text(), QStringLiteral("plan"));  // the query stays

    // Locked while hidden: the unlock leaves it hidden.
    controller->dismiss(false, false);
    peer(controller).hideForScreenLock();
    // The flag is set only when the lock itself hid the panel.
    EXPECT_FALSE(peer(controller).hiddenForLock());
    peer(controller).screenDidUnlock();
    EXPECT_FALSE(controller->isVisible());
}

}  // namespace
}  // namespace tarnix::panel
