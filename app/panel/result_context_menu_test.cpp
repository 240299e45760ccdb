/*
 * Drives ResultContextMenu, and the RankingPopover beside it, over a real ResultsTable with fake
 * services. The fixture swaps popUp for a recorder, so a call that would show a menu stores its
 * global point and item titles and returns at once instead of blocking. Most checks then call the
 * public methods directly and read what the fakes collected. The popover tests inherit the same
 * table, so the row numbers mean the same in both groups until a test applies new hits.
 */
#include "panel/result_context_menu.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QPlainTextEdit>

#include "results/icon_cache.h"
#include "results/ranking_popover.h"
#include "results/results_table.h"
#include "results/results_test_support.h"
#include "testing/fake_action_service.h"
#include "testing/fake_result_services.h"

namespace tarnix::panel {
namespace {

using test::hit;
using test::launcher;

// Answers each icon request with a null QImage, so the table gets no workspace icons.
class NoIcons final : public WorkspaceIconSource {
  public:
    QImage icon(const QString&, bool, int) override { return {}; }
};

// A list with one suggestion under its header, then three file hits under
// "Files": rows 0 header, 1 suggestion, 2 header, 3–5 hits.
class ResultMenuTest : public ::testing::Test {
  protected:
    // Members are built in declaration order: the icon cache before the table, the table before
    // the menu that refers to it. The footer is null, so the copy actions run here without their
    // flash.
    ResultMenuTest()
        : icons(test::fakeTiles(), std::make_shared<NoIcons>()),
          table(icons),
          menu(table, nullptr, &actions, &results) {
        // Shown at a fixed size so that visualRect() has laid-out rows to report; rowPoint() and
        // the expected menu position both depend on it.
        table.resize(500, 400);
        table.show();
        Hit inRepo = hit("/r/docs/a b.md");
        inRepo.repo = engine_client::RepoInfo{"/r", "r", 0, true};
        table.apply({.hits = std::vector<Hit>{inRepo, hit("/s/c.txt"), hit("/s/d.txt")},
                     .suggestions = std::vector<LauncherRow>{launcher("calc")},
                     .header = "Results"});
        // Runs inside pop(), between the two presentingMenu signals, so the copy of presentingNow
        // tells whether the first signal came before the menu. Points and titles add up over
        // several calls.
        menu.popUp = [this](QMenu& m, const QPoint& at) {
            popped.push_back(at);
            for (QAction* a : m.actions())
                titles.push_back(a->isSeparator() ? QStringLiteral("-") : a->text());
            presentingDuringPopUp = presentingNow;
        };
        QObject::connect(&menu, &ResultContextMenu::presentingMenu, &menu,
                         [this](bool on) { presentingNow = on; });
        QObject::connect(&menu, &ResultContextMenu::presentingDialog, &menu,
                         [this](bool on) { dialogNow = on; });
    }
    // The centre of a row in viewport coordinates, the form showForClick() takes.
    QPoint rowPoint(int row) {
        return table.tableView()->visualRect(table.model().index(row)).center();
    }

    // Declared first so that the application exists before the widgets below are built.
    QApplication& app = panelTestApp();
    FakeActionService actions;
    FakeResultServices results;
    IconCache icons;
    ResultsTable table;
    ResultContextMenu menu;
    std::vector<QPoint> popped;
    QStringList titles;
    bool presentingNow = false, presentingDuringPopUp = false, dialogNow = false;
};

TEST_F(ResultMenuTest, KeyboardShowsTheItemsOnlyForFiles) {
    // The fresh list starts on row 1, the first row that is not a header. Its selection holds no
    // file URLs, so showContextMenu() returns before it reaches popUp.
    ASSERT_EQ(table.selectedRow(), 1) << "the suggestion";
    menu.showContextMenu();
    EXPECT_TRUE(popped.empty()) << "only a launcher row is selected";

    table.select(4);
    menu.showContextMenu();
    ASSERT_EQ(popped.size(), 1u);
    EXPECT_EQ(titles,
              QStringList({"Reveal in File Manager", "Copy Name", "Copy Path", "Copy Quoted Path",
                           "Copy File URL", "Copy Markdown Link", "-", "Rename…",
                           "Open in Terminal", "Duplicate", "-", "Move to Trash"}));
    EXPECT_TRUE(presentingDuringPopUp);
    EXPECT_FALSE(presentingNow);
    EXPECT_FALSE(menu.isPopping());
    // Just below the selected row, 12 in from its left edge.
    const QRect rect = table.tableView()->visualRect(table.model().index(4));
    EXPECT_EQ(popped[0], table.tableView()->viewport()->mapToGlobal(
                             QPoint(rect.left() + 12, rect.bottom() + 1)));
}

TEST_F(ResultMenuTest, RightClickSelectsAnUnselectedHitOrShowsNothingOnOtherRows) {
    // These three clicks end at the row-kind check, before select(), so they leave the selection
    // alone as well.
    menu.showForClick(rowPoint(0));
    menu.showForClick(rowPoint(1));
    menu.showForClick(rowPoint(2));
    EXPECT_TRUE(popped.empty()) << "headers and suggestions have no menu";

    menu.showForClick(rowPoint(5));
    ASSERT_EQ(popped.size(), 1u);
    EXPECT_EQ(table.selectedRows(), std::vector<int>{5});

    // A vetoed selection change keeps the old selection and shows its menu.
    table.selectionWillChange = [] { return false; };
    // showForClick() does not ask whether select() took effect; it reads the selection again,
    // finds row 5 still there and pops a second time.
    menu.showForClick(rowPoint(3));
    EXPECT_EQ(popped.size(), 2u);
    EXPECT_EQ(table.selectedRows(), std::vector<int>{5});
}

TEST_F(ResultMenuTest, CopyActionsUseTheWholeSelectionAndTheFirstHitsRepository) {
    table.select(3);
    // Extends the selection to rows 3 and 4, so the fakes receive two items. The root /r comes
    // from row 3 and is used for both links.
    table.moveSelection(1, true);
    menu.menuCopyQuoted();
    menu.menuCopyMarkdown();
    menu.menuDuplicate();
    EXPECT_EQ(results.copied, QStringList({"quoted:2", "md:2"}));
    EXPECT_EQ(results.markdownRoot, QString("/r"));
    ASSERT_EQ(actions.duplicated.size(), 1u);
    EXPECT_EQ(actions.duplicated[0].size(), 2u);

    // Nothing selected but a launcher row: every action does nothing.
    results.copied.clear();
    actions.duplicated.clear();
    // The handlers are called without a menu here, so it is their own check for an empty URL list
    // that stops them.
    table.select(1);
    menu.menuCopyQuoted();
    menu.menuCopyMarkdown();
    menu.menuDuplicate();
    EXPECT_TRUE(results.copied.isEmpty());
    EXPECT_TRUE(actions.duplicated.empty());
}

// Rename asks the file actions for the first selected item; only a rename
// that failed leaves a notice (a cancelled question and a done rename say
// nothing here: the service confirms its own changes).
TEST_F(ResultMenuTest, RenameAsksForTheFirstItemAndShowsOnlyAFailure) {
    struct Case {
        std::optional<ActionOutcome> answer;
        std::vector<QString> notices;
    } cases[] = {
        {std::nullopt, {}},
        {ActionOutcome{{QUrl::fromLocalFile("/s/new.txt")}, {}}, {}},
        {ActionOutcome{{}, QStringLiteral("taken")}, {QStringLiteral("taken")}},
    };
    // Rows 4 and 5 are selected, and the question must name only row 4, /s/c.txt.
    table.select(4);
    table.moveSelection(1, true);
    for (const Case& c : cases) {
        // Emptied for each case, so that a notice from one answer cannot count for the next.
        actions.asked.clear();
        actions.notices.clear();
        actions.renameAnswer = c.answer;
        menu.menuRename();
        EXPECT_EQ(actions.asked, std::vector<QUrl>{QUrl::fromLocalFile("/s/c.txt")});
        EXPECT_EQ(actions.notices, c.notices);
        EXPECT_FALSE(dialogNow) << "the panel minds its focus again after the question";
    }
}

// Adds a popover over the inherited table. Its reasons hook returns the hit's path as the only
// line and counts its calls, so a test can tell a popover that was kept from one that was filled
// again.
class RankingPopoverTest : public ResultMenuTest {
  protected:
    RankingPopoverTest() : popover(table) {
        popover.reasons = [this](const Hit& h) {
            ++asked;
            return QStringList{QString::fromStdString(h.path)};
        };
    }
    RankingPopover popover;
    int asked = 0;
};

// The expected values fit 19 per line plus 22, held between 70 and 300: 2 lines give 60 and are
// raised to 70, 3 give 79, 10 give 212, and 15 give 307 and are cut to 300.
TEST_F(RankingPopoverTest, Heights) {
    struct Case {
        int lines, want;
    } cases[] = {{0, 70}, {1, 70}, {2, 70}, {3, 79}, {10, 212}, {15, 300}, {40, 300}};
    for (const Case& c : cases) EXPECT_EQ(RankingPopover::heightFor(c.lines), c.want) << c.lines;
}

TEST_F(RankingPopoverTest, OpensForHitsAndStaysOnTheSameRow) {
    // A suggestion, a header and a row past the end of the list, in that order.
    popover.showWhy(1);
    popover.showWhy(2);
    popover.showWhy(99);
    EXPECT_FALSE(popover.isOpen()) << "only hit rows explain";

    table.select(3);
    popover.showWhy(3);
    ASSERT_TRUE(popover.isOpen());
    EXPECT_EQ(popover.whyRow(), 3);
    EXPECT_EQ(popover.textView()->toPlainText(), "/r/docs/a b.md");
    EXPECT_EQ(popover.popover()->height(), 70);
    EXPECT_EQ(popover.textView()->accessibleName(), "Match score details");
    QWidget* first = popover.popover();
    popover.showWhy(3);
    EXPECT_EQ(popover.popover(), first) << "the same row keeps its popover";
    EXPECT_EQ(asked, 1);

    popover.showWhy(4);
    EXPECT_EQ(popover.whyRow(), 4) << "another row moves it";
    EXPECT_TRUE(popover.isWhyPopoverWindow(popover.popover()));
    EXPECT_FALSE(popover.isWhyPopoverWindow(&table));
    EXPECT_FALSE(popover.isWhyPopoverWindow(nullptr));

    // The result tells whether there was a popover to close: true now, false for the second call
    // below.
    EXPECT_TRUE(popover.closeWhyPopover());
    EXPECT_FALSE(popover.isOpen());
    EXPECT_FALSE(popover.whyRow());
    EXPECT_FALSE(popover.closeWhyPopover());
}

TEST_F(RankingPopoverTest, ClosesOnChangesOfSelectionHitsOrSnippets) {
    table.select(3);
    popover.showWhy(3);
    // The same hits and selection again: it stays.
    table.apply({.hits = table.hits()});
    EXPECT_TRUE(popover.isOpen());
    // Moves from row 3 to row 4 without extending, so the popover's row is no longer the selected
    // one.
    table.moveSelection(1, false);
    EXPECT_FALSE(popover.isOpen()) << "another selection";

    popover.showWhy(4);
    // Only the hits are replaced. The suggestion and both headers stay above them, which is why
    // the single new hit is found at row 3 below.
    table.apply({.hits = std::vector<Hit>{hit("/x/new.txt")}});
    EXPECT_FALSE(popover.isOpen()) << "new hits";

    table.select(3);
    popover.showWhy(3);
    table.setSnippets({{4, 1, "text"}}, "/x/new.txt");
    EXPECT_FALSE(popover.isOpen()) << "new snippets for its row";

    popover.showWhy(3);
    ASSERT_TRUE(popover.isOpen());
    // hide() goes around closeWhyPopover(), so this checks that the row is forgotten when the
    // window goes away by itself too.
    popover.popover()->hide();  // closed by itself (an outside click)
    EXPECT_FALSE(popover.isOpen());
    EXPECT_FALSE(popover.whyRow());
}

}  // namespace
}  // namespace tarnix::panel
