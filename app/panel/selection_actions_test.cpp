/*
 * Presses Return in a panel from the shared fixture and checks what each press leaves behind: the
 * paths given to the opener, the recorded opens, the beeps, the footer and whether the panel still
 * shows. The first test walks one panel through a failed, a successful and a pinned open, each
 * stage relying on the state before it. The second puts a deleted hit into the table by hand.
 */
#include <gtest/gtest.h>

#include "panel/panel_open_fixture.h"

namespace tarnix::panel {
namespace {

using actions::ActivityEntry;
using opentest::PanelOpenTest;
using settings::Settings;

TEST_F(PanelOpenTest, ReturnOpensTheSelectedFileRemembersItAndHidesUnlessPinned) {
    const std::string plan = tmp / "plan.md", notes = tmp / "notes.txt";
    showWithRecents({plan, notes});
    // Listed in the reverse of the order given, so notes.txt is on top and is the file Return acts
    // on.
    ASSERT_EQ(shownPaths(), (std::vector<std::string>{notes, plan}));
    // Leaves text in the field, so that finding it empty after the open proves the query was
    // dropped.
    controller->searchField()->setText(QStringLiteral("   "));

    // No application opened it: the panel stays, says so and offers Open
    // With for the file; nothing is recorded.
    opener.accept = false;
    key(Qt::Key_Return);
    EXPECT_TRUE(controller->isVisible());
    EXPECT_TRUE(counted.empty());
    EXPECT_EQ(beeps, 1);
    const QString said = QStringLiteral("No application is set to open \u201Cnotes.txt\u201D");
    EXPECT_EQ(peer(controller).footer()->nameText(), said);
    EXPECT_EQ(speech.spoken.back(), said);
    ASSERT_EQ(results.openWith.size(), 1u);
    EXPECT_EQ(results.openWith.back(), QUrl::fromLocalFile(QString::fromStdString(notes)));

    opener.accept = true;
    key(Qt::Key_Return);
    EXPECT_EQ(opener.paths.back(), notes);
    EXPECT_FALSE(controller->isVisible());
    EXPECT_EQ(counted, std::vector<std::string>{notes});
    EXPECT_EQ(recents->paths().front(), notes);
    ASSERT_FALSE(activity->entries().empty());
    EXPECT_EQ(activity->entries().front().target, notes);
    // The sidebar follows the history.
    EXPECT_EQ(std::get<ActivityEntry>(peer(controller).history().view()->rows().at(1)).target,
              notes);

    store->update([](Settings& s) { s.overlayPinned = true; });
    controller->show();
    EXPECT_TRUE(controller->searchField()
                    ->text()
                    .isEmpty());  // the query is not brought back after an open
    controller->resultsTable()->moveSelection(1, false);
    key(Qt::Key_Return);
    EXPECT_TRUE(controller->isVisible());
    EXPECT_EQ(controller->panel()->focusWidget(), controller->searchField());
    // The successful open before and this one; the failed press added nothing.
    EXPECT_EQ(counted.size(), 2u);
}

TEST_F(PanelOpenTest, ADeletedHitIsNeverOpened) {
    controller->show();
    Hit gone;
    gone.fileId = 7;
    gone.path = tmp / "gone.txt";
    gone.basename = "gone.txt";
    gone.kind = 1;
    // The value of kDeletedHit, which is local to selection_actions.cpp and cannot be named here.
    gone.hitFlags = 0x10;
    ResultsTable::Update update;
    update.hits = std::vector<Hit>{gone};
    update.preferTop = true;
    controller->resultsTable()->apply(std::move(update));
    key(Qt::Key_Return);
    EXPECT_TRUE(opener.paths.empty());
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(peer(controller).footer()->nameText(), QStringLiteral("In the Trash"));
    EXPECT_TRUE(controller->isVisible());
}

}  // namespace
}  // namespace tarnix::panel
