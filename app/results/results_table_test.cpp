/*
 * Checks the result list from outside: each test feeds it content through apply or setListChrome,
 * acts on it as the controller or the view would, and reads back rows, selection and signals. The
 * fixture records each published selection and can refuse every change while counting how often it
 * was asked. Expected row numbers include the header rows, so they follow from which groups a test
 * fills. The scroll bar test stands apart from the fixture, because the appearance has to be in
 * place before the table is built.
 */
#include "results/results_table.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QListView>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "platform/appearance/fake_appearance.h"
#include "results/icon_cache.h"
#include "results/results_test_support.h"
#include "style/glass.h"

namespace tarnix::panel {
namespace {

using test::hit;
using test::launcher;

// Hands out null images, so the tests do not depend on the icons of the desktop they run on.
class NoIcons final : public WorkspaceIconSource {
  public:
    QImage icon(const QString&, bool, int) override { return {}; }
};

class ResultsTableTest : public ::testing::Test {
  protected:
    ResultsTableTest() : icons(test::fakeTiles(), std::make_shared<NoIcons>()), table(icons) {
        table.resize(600, 400);
        QObject::connect(&table, &ResultsTable::selectionDidChange,
                         [this](const ResultsSelection& s) { published.push_back(s); });
    }

    // Lists file hits only; a selected launcher row adds nothing here.
    std::vector<std::string> selectedPaths() const {
        std::vector<std::string> out;
        for (const auto& h : table.selection().all) out.push_back(h.path);
        return out;
    }
    // The count tells a change that was refused from one the controller was never asked about.
    void vetoAll() {
        table.selectionWillChange = [this] {
            ++asked;
            return false;
        };
    }

    // Members are built in this order, and it matters: the application has to exist before any
    // widget, and the icon cache before the table that is given a reference to it.
    QApplication& app = panelTestApp();
    IconCache icons;
    ResultsTable table;
    std::vector<ResultsSelection> published;
    int asked = 0;
};

TEST_F(ResultsTableTest, SelectionFollowsTheFileAcrossRefreshes) {
    // Hits without suggestions get no header, so row numbers equal hit numbers here and row 2 is
    // /a/3.
    table.apply({.hits = std::vector<Hit>{hit("/a/1", 900), hit("/a/2", 800), hit("/a/3", 700)}});
    EXPECT_EQ(selectedPaths(), std::vector<std::string>{"/a/1"}) << "the first selectable row";
    table.select(2);
    EXPECT_EQ(selectedPaths(), std::vector<std::string>{"/a/3"});

    // The same files in another order: /a/3 stays selected, on its new row.
    table.apply({.hits = std::vector<Hit>{hit("/a/3", 999), hit("/a/2", 200), hit("/a/1", 100)}});
    EXPECT_EQ(selectedPaths(), std::vector<std::string>{"/a/3"});
    EXPECT_EQ(table.selectedRow(), 0);
    // The published selection is checked as well as the stored one: a refresh that keeps the same
    // file still has to report it.
    EXPECT_EQ(published.back().urls.at(0), QUrl::fromLocalFile("/a/3"));

    // preferTop drops it although it is still listed.
    table.apply({.hits = std::vector<Hit>{hit("/a/1", 999), hit("/a/3", 10)}, .preferTop = true});
    EXPECT_EQ(selectedPaths(), std::vector<std::string>{"/a/1"});

    // None of the selected files is listed any more: the first row.
    table.select(1);
    // Row 1 was selected, and /b/2 is on row 1 now; landing on /b/1 shows that the old row number
    // is not carried over.
    table.apply({.hits = std::vector<Hit>{hit("/b/1"), hit("/b/2")}});
    EXPECT_EQ(selectedPaths(), std::vector<std::string>{"/b/1"});
}

// Dragged file rows leave as file URLs, percent-escaped, in row order.
TEST_F(ResultsTableTest, DraggedRowsGiveFileUrls) {
    table.apply({.hits = std::vector<Hit>{hit("/a/My File.txt", 900), hit("/a/2", 800)}});
    QAbstractItemModel* model = table.tableView()->model();
    EXPECT_TRUE(model->flags(model->index(0, 0)).testFlag(Qt::ItemIsDragEnabled));
    EXPECT_EQ(model->supportedDragActions(), Qt::CopyAction | Qt::LinkAction | Qt::MoveAction);
    // The indexes are out of order and name row 1 twice, while the result has each file once and
    // in row order. The caller owns the returned object, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(
        model->mimeData({model->index(1, 0), model->index(0, 0), model->index(1, 0)}));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->urls(),
              (QList<QUrl>{QUrl::fromLocalFile("/a/My File.txt"), QUrl::fromLocalFile("/a/2")}));
    EXPECT_TRUE(
        QString::fromUtf8(data->data("text/uri-list")).startsWith("file:///a/My%20File.txt"));
    // The list has two rows, so this index is invalid and there is nothing to drag.
    EXPECT_EQ(model->mimeData({model->index(5, 0)}), nullptr);
}

TEST_F(ResultsTableTest, NoticeSuggestionsAndLauncherMode) {
    table.setListChrome(launcher("notice", "Content search is off"), std::nullopt);
    table.apply({.hits = std::vector<Hit>{hit("/a/1")},
                 .suggestions = std::vector<LauncherRow>{launcher("app.x")},
                 .preferTop = true});
    // The rows are the notice, the suggestions header, app.x, the Files header and /a/1, which
    // puts the suggestion on row 2.
    EXPECT_EQ(table.rows().size(), 5u);
    EXPECT_EQ(table.selectedRow(), 2) << "the notice never takes the selection from a suggestion";
    ASSERT_TRUE(table.selectedLauncherRow());
    EXPECT_EQ(table.selectedLauncherRow()->id, "app.x");
    EXPECT_TRUE(table.selection().all.empty());

    table.select(0);
    EXPECT_EQ(table.selectedLauncherRow()->id, "notice") << "the notice itself can be selected";

    // An empty launcher mode hides everything; leaving it brings it all back.
    table.apply(
        {.launcherRows = std::optional<std::vector<LauncherRow>>(std::vector<LauncherRow>{})});
    // A present but empty list is launcher mode without rows, unlike an absent member, which would
    // have changed nothing.
    EXPECT_TRUE(table.rows().empty());
    EXPECT_TRUE(table.selectedRows().empty());
    // The outer optional is set and the inner one is empty, which leaves launcher mode. Hits and
    // suggestions are not passed again; they were kept in the stored content all along.
    table.apply({.launcherRows = std::optional<std::vector<LauncherRow>>(std::nullopt)});
    EXPECT_EQ(table.rows().size(), 5u);

    // The same chrome again does not rebuild the list.
    QSignalSpy resets(&table.model(), &QAbstractItemModel::modelReset);
    table.setListChrome(launcher("notice", "Content search is off"), std::nullopt);
    EXPECT_EQ(resets.count(), 0);
    table.setListChrome(std::nullopt, std::nullopt);
    EXPECT_EQ(resets.count(), 1);
    // Without the notice four rows remain: two headers, the suggestion and the hit.
    EXPECT_EQ(table.rows().size(), 4u);
}

TEST_F(ResultsTableTest, ACaptionAloneLeavesNothingSelected) {
    table.setListChrome(std::nullopt, "No matches");
    table.apply({.hits = std::vector<Hit>{}});
    ASSERT_EQ(table.rows().size(), 1u);
    // The caption takes the form of a header row, which is why neither select nor moveSelection
    // below can settle on it.
    EXPECT_EQ(table.rows()[0], Row::header("No matches"));
    EXPECT_TRUE(table.selectedRows().empty());
    table.select(0);
    table.moveSelection(1, false);
    EXPECT_TRUE(table.selectedRows().empty()) << "a header is never selected";
}

TEST_F(ResultsTableTest, MovesCountSelectableRowsAndExtend) {
    table.apply({.hits = std::vector<Hit>{hit("/h/0", 900), hit("/h/1", 800), hit("/h/2", 700)},
                 .suggestions = std::vector<LauncherRow>{launcher("s0"), launcher("s1")}});
    // header, s0, s1, Files, h0, h1, h2
    EXPECT_EQ(table.selectedRow(), 1);
    // From s0 on row 1 the walk counts s1 on 2, h0 on 4 and h1 on 5; the Files header on 3 is not
    // counted.
    table.moveSelection(3, false);
    EXPECT_EQ(table.selectedRow(), 5) << "three selectable rows on, across the header";
    table.moveSelection(5, false);
    EXPECT_EQ(table.selectedRow(), 6) << "stops at the last row";
    table.moveSelection(1, false);
    EXPECT_EQ(table.selectedRow(), 6);
    const auto before = published.size();
    table.moveSelection(0, false);
    EXPECT_EQ(published.size(), before) << "a move of zero does nothing";

    table.select(5);
    table.moveSelection(1, true);
    EXPECT_EQ(table.selectedRows(), (std::vector<int>{5, 6}));
    // The move starts from row 6, the most recent one, and counts 5, 4 and 2. The gap up to the
    // old selection is then filled, leaving out the header on 3.
    table.moveSelection(-3, true);
    EXPECT_EQ(table.selectedRows(), (std::vector<int>{2, 4, 5, 6})) << "the header stays out";
    // Row 2 is selected too, but it is a launcher row and has no path to list.
    EXPECT_EQ(selectedPaths(), (std::vector<std::string>{"/h/0", "/h/1", "/h/2"}));
}

TEST_F(ResultsTableTest, ClicksNeverSelectAHeader) {
    table.apply({.hits = std::vector<Hit>{hit("/h/0")},
                 .suggestions = std::vector<LauncherRow>{launcher("s0")}});
    // header, s0, Files, h0
    auto* view = table.tableView();
    auto* model = view->selectionModel();
    // Goes through the view's own selection model, so the filter runs as it does for a click. The
    // proposal holds a header alone, and the earlier rows are kept although the command includes
    // Clear.
    model->select(table.model().index(0), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(table.selectedRows(), std::vector<int>{1}) << "clicking a header keeps the selection";
    QItemSelection both;
    // One range over the Files header on row 2 and the hit on row 3, as a drag across both would
    // give.
    both.select(table.model().index(2), table.model().index(3));
    model->select(both, QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(table.selectedRows(), std::vector<int>{3}) << "a header and a hit become the hit";
    EXPECT_EQ(published.back().all.at(0).path, "/h/0");
}

TEST_F(ResultsTableTest, TheControllerCanVetoEveryChange) {
    table.apply({.hits = std::vector<Hit>{hit("/v/0", 9), hit("/v/1", 8)}});
    table.select(1);
    vetoAll();

    // /v/1 is missing from the new hits, so the selection would have to fall to /w/0. That is a
    // change, and the refusal holds back the new hits as well.
    table.apply({.hits = std::vector<Hit>{hit("/w/0")}});
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(table.hits().size(), 2u) << "the old list stays on screen";
    EXPECT_EQ(selectedPaths(), std::vector<std::string>{"/v/1"});

    table.select(0);
    table.moveSelection(-1, false);
    table.tableView()->selectionModel()->select(table.model().index(0),
                                                QItemSelectionModel::ClearAndSelect);
    // One question from the refresh and one each from select, moveSelection and the view's
    // proposal make four.
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(selectedPaths(), std::vector<std::string>{"/v/1"});

    // The same file stays selected: nothing to ask.
    table.apply({.hits = std::vector<Hit>{hit("/v/1", 99), hit("/v/2", 1)}});
    // /v/1 moves from row 1 to row 0, but its key is the same, so the refresh goes through even
    // with the veto in force.
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(table.hits().front().path, "/v/1");
}

TEST_F(ResultsTableTest, SnippetsRedrawOnlyTheirRow) {
    table.apply({.hits = std::vector<Hit>{hit("/s/0", 9), hit("/s/1", 8)}});
    QSignalSpy changed(&table.model(), &QAbstractItemModel::dataChanged);
    QSignalSpy resets(&table.model(), &QAbstractItemModel::modelReset);
    // A path that is not in the list is ignored, without a redraw.
    table.setSnippets({{3, 1, "a line"}}, "/nowhere");
    EXPECT_EQ(changed.count(), 0);
    table.setSnippets({{3, 1, "a line"}}, "/s/1");
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(table.hits()[1].snippets.at(0).text, "a line");
}

// A search that reports progress renames its status row and adds rows under
// it: the rows already shown stay the same rows (a screen reader on the
// status row is not moved to a new one at every step), the selection stays;
// rows that are not the same as before make the list again.
TEST_F(ResultsTableTest, ProgressUpdatesLauncherRowsInPlace) {
    const auto rows = [](std::vector<LauncherRow> list) {
        return ResultsTable::Update{.launcherRows = std::optional(std::move(list))};
    };
    const auto status = [](const char* title) {
        LauncherRow row = launcher("photos.status");
        row.title = title;
        return row;
    };
    table.apply(rows({status("Searching…")}));
    const int statusRow = table.selectedRow();
    ASSERT_GE(statusRow, 0);
    // A persistent index survives changed and inserted rows but turns invalid when the model is
    // reset, so it shows whether the row was kept or made anew.
    const QPersistentModelIndex held(table.model().index(statusRow));
    QSignalSpy resets(&table.model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&table.model(), &QAbstractItemModel::rowsInserted);

    // The number is the total of resets expected so far, not those of the one step, since the spy
    // is never cleared.
    const struct Step {
        std::vector<LauncherRow> list;
        int resets;
    } steps[] = {
        {{status("Checked 10 of 40")}, 0},
        {{status("Checked 20 of 40"), launcher("photo.a")}, 0},
        {{status("Checked 40 of 40"), launcher("photo.a"), launcher("photo.b")}, 0},
        {{status("2 photos"), launcher("photo.b")}, 1},  // a row gone: made again
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.list.front().title);
        table.apply(rows(step.list));
        EXPECT_EQ(resets.count(), step.resets);
        EXPECT_EQ(held.isValid(), step.resets == 0) << "the same row, or made again";
        EXPECT_EQ(table.model().index(statusRow).data(Qt::DisplayRole).toString(),
                  QString::fromStdString(step.list.front().title));
        ASSERT_TRUE(table.selectedLauncherRow());
        EXPECT_EQ(table.selectedLauncherRow()->id, "photos.status");
    }
    // The second and third steps insert one photo row each; the first only renames the status row,
    // and the last resets the model.
    EXPECT_EQ(inserted.count(), 2);
}

// Hidden (the assistant over the panel), the list has no current row, which
// a screen reader would read as focused; shown again, the selected row is.
TEST_F(ResultsTableTest, AHiddenListHasNoFocusedRow) {
    // Asks the accessibility interface, as a screen reader would, which rows report the focused
    // state. Without a table interface the result is empty, so the first check below, which
    // expects a row, would fail.
    const auto focusedRows = [this] {
        std::vector<int> rows;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(table.tableView());
        QAccessibleTableInterface* cells = face ? face->tableInterface() : nullptr;
        for (int row = 0; cells && row < cells->rowCount(); ++row)
            if (QAccessibleInterface* cell = cells->cellAt(row, 0); cell && cell->state().focused)
                rows.push_back(row);
        return rows;
    };
    table.show();
    table.apply({.hits = std::vector<Hit>{hit("/a/lease.docx"), hit("/a/notes.txt")}});
    table.select(table.selectedRow() + 1);
    const int selected = table.selectedRow();
    EXPECT_EQ(focusedRows(), std::vector<int>{selected});
    table.hide();
    EXPECT_TRUE(focusedRows().empty());
    // A refresh while hidden makes no row current (the focused state comes
    // from the current row; the bridge's cells follow it once it is active).
    table.apply(
        {.hits = std::vector<Hit>{hit("/a/lease.docx"), hit("/a/notes.txt"), hit("/a/other.txt")}});
    EXPECT_FALSE(table.tableView()->currentIndex().isValid()) << "nor after a refresh";
    table.show();
    // Show makes the remembered row current again; the refresh in between kept that row up to date
    // without touching the current index.
    EXPECT_EQ(table.tableView()->currentIndex().row(), table.selectedRow());
    EXPECT_EQ(table.selectedRow(), selected) << "the selection kept";
}

TEST_F(ResultsTableTest, DoubleClickOpensOnlySelectableRows) {
    int opened = 0;
    QObject::connect(&table, &ResultsTable::openRequested, [&] { ++opened; });
    table.apply({.hits = std::vector<Hit>{hit("/d/0")},
                 .suggestions = std::vector<LauncherRow>{launcher("s0")}});
    // Emits the view's signal directly, without mouse events. Row 0 is the suggestions header and
    // row 3, after s0 and the Files header, is the hit.
    Q_EMIT table.tableView()->doubleClicked(table.model().index(0));
    EXPECT_EQ(opened, 0);
    Q_EMIT table.tableView()->doubleClicked(table.model().index(3));
    EXPECT_EQ(opened, 1);
}

// A summary's subtitle too long for the row takes a second line instead of
// being cut; a row with a badge or a short subtitle keeps one line.
TEST_F(ResultsTableTest, ALongSummaryTakesASecondLine) {
    table.resize(520, 400);
    table.show();
    LauncherRow summary = launcher("photos.status", "600 photos from 2025");
    summary.subtitle =
        "Photo library: could not be read (database disk image is malformed), Folders 600 · "
        "showing the newest 600 of 825 · 3 could not be read";
    // Copies the long subtitle, so the badge is what keeps this row to one line.
    LauncherRow badged = summary;
    badged.id = "badged";
    badged.badge = "Photo";
    LauncherRow shortOne = launcher("short", "2 photos");
    shortOne.subtitle = "Folders 2";
    table.apply({.launcherRows = std::optional<std::vector<LauncherRow>>(
                     std::vector<LauncherRow>{summary, badged, shortOne})});
    // Lets pending layout work run, so that the heights measured below are those of the new rows.
    QCoreApplication::processEvents();
    auto* view = table.findChild<QListView*>();
    const auto height = [&](int row) {
        return view->visualRect(table.model().index(row)).height();
    };
    ASSERT_EQ(table.rows().size(), 3u);
    EXPECT_EQ(height(0), kLineageRowHeight);
    EXPECT_EQ(height(1), kRowHeight);
    EXPECT_EQ(height(2), kRowHeight);
}

// The list's scroll bar takes the panel's appearance, not the desktop
// style's: light on a dark panel, dark on a light one, changing with it.
TEST(ResultsTableLook, TheScrollBarFollowsThePanelsAppearance) {
    // The table connects to the appearance it finds while it is being constructed, so the
    // appearance is set before the table is made.
    panelTestApp();
    platform::FakeAppearance appearance;
    appearance.set(platform::ColorScheme::dark, false);
    Glass::setAppearance(&appearance);
    IconCache icons(test::fakeTiles(), std::make_shared<NoIcons>());
    ResultsTable table(icons);
    QScrollBar* bar = table.findChild<QListView*>()->verticalScrollBar();
    const auto handle = [&] {
        // Picks red, green and blue of the scroll bar handle out of the style sheet. Lightness
        // runs from 0 to 255, so 128 separates a light handle from a dark one.
        const QRegularExpression colour(
            QStringLiteral(R"(handle:vertical \{ background: rgba\((\d+), (\d+), (\d+))"));
        const auto m = colour.match(bar->styleSheet());
        EXPECT_TRUE(m.hasMatch()) << bar->styleSheet().toStdString();
        return QColor(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    };
    EXPECT_GT(handle().lightness(), 128);
    // No new table is made: the same scroll bar has to restyle itself when the appearance reports
    // the change.
    appearance.set(platform::ColorScheme::light, false);
    EXPECT_LT(handle().lightness(), 128);
    // Glass holds a pointer to the local appearance, which has to be withdrawn before the object
    // goes out of scope.
    Glass::setAppearance(nullptr);
}

}  // namespace
}  // namespace tarnix::panel
