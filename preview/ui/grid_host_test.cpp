/*
 * Checks the grid through its public accessors: column titles, the column cap, the banner, and
 * which column widths survive from one table to the next. The fixture shows a real widget of 500
 * by 300, so sizes and positions are those of a live layout.
 */
#include "preview/ui/grid_host.h"

#include <QAccessible>
#include <QApplication>

#include "testing/widget_test_app.h"

namespace tarnix::preview {
namespace {

class GridHostTest : public ::testing::Test {
  protected:
    GridHostTest() {
        host.resize(500, 300);
        // Qualified because GridHostView::show() takes a table and hides the one of QWidget.
        host.QWidget::show();
    }
    // Must stay declared before `host`: members are built in this order, and a widget needs the
    // application to exist first.
    QApplication& app = qt_test::widgetTestApp();
    GridHostView host;
};

TEST(GridHostColumns, TitlesRunPastZ) {
    // The cases sit on both sides of each change of length: 25 to 26, 701 to 702, and 18277 as the
    // last title of three letters.
    const std::pair<int, const char*> cases[] = {{0, "A"},     {25, "Z"},     {26, "AA"},
                                                 {27, "AB"},   {63, "BL"},    {701, "ZZ"},
                                                 {702, "AAA"}, {18277, "ZZZ"}};
    for (const auto& [index, title] : cases)
        EXPECT_EQ(GridHostView::columnTitle(index), QString::fromLatin1(title)) << index;
}

TEST_F(GridHostTest, RaggedRowsShowEmptyCellsAndTheColumnCap) {
    QStringList wide;
    for (int i = 0; i < 100; ++i) wide << QString::number(i);
    // The widest row stands between two short ones, so the column count has to come from all rows
    // and not just the first.
    host.show({{"a"}, wide, {"x", "y"}}, false);
    GridModel* m = host.model();
    EXPECT_EQ(host.columnCount(), 64);
    EXPECT_EQ(m->columnCount(), 64);
    EXPECT_EQ(m->rowCount(), 3);
    EXPECT_EQ(m->headerData(63, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("BL"));
    EXPECT_EQ(m->index(1, 63).data().toString(), QStringLiteral("63"));
    EXPECT_EQ(m->index(0, 1).data().toString(), QString());  // a short row
    // Only the fields of shown columns are kept.
    EXPECT_EQ(m->rows()[1].size(), 64);
    EXPECT_FALSE(m->flags(m->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_EQ(host.table()->horizontalHeader()->sectionSize(0), GridHostView::kColumnWidth);
    EXPECT_EQ(host.table()->verticalHeader()->defaultSectionSize(), GridHostView::kRowHeight);
}

TEST_F(GridHostTest, BannerOnlyForACutFile) {
    host.show({{"a"}}, true);
    EXPECT_FALSE(host.banner()->isHidden());
    EXPECT_EQ(host.banner()->stringValue(), QStringLiteral("Showing first 2 MB — file truncated"));
    EXPECT_EQ(host.bannerHeight(), 22);
    EXPECT_EQ(host.table()->geometry().top(), 22);

    host.show({{"a"}}, false);
    EXPECT_TRUE(host.banner()->isHidden());
    EXPECT_EQ(host.bannerHeight(), 0);
    EXPECT_EQ(host.table()->geometry().top(), 0);
}

TEST_F(GridHostTest, ColumnsAreRebuiltOnlyWhenTheirCountChanges) {
    host.show({{"a", "b"}}, false);
    QHeaderView* header = host.table()->horizontalHeader();
    header->resizeSection(0, 200);  // as the user drags it
    // The second row is short, but the first still makes the table two columns wide, so the
    // dragged 200 must stay.
    host.show({{"c", "d"}, {"e"}}, false);
    EXPECT_EQ(header->sectionSize(0), 200);
    EXPECT_EQ(host.model()->index(0, 0).data().toString(), QStringLiteral("c"));

    host.show({{"a", "b", "c"}}, false);
    EXPECT_EQ(host.columnCount(), 3);
    EXPECT_EQ(header->sectionSize(0), GridHostView::kColumnWidth);

    host.show({}, false);  // no rows: a table without columns
    EXPECT_EQ(host.columnCount(), 0);
    EXPECT_EQ(host.model()->rowCount(), 0);
}

// A host the pane leaves holds no cells a screen reader could still find;
// the next table of as many columns gets the dragged widths back.
TEST_F(GridHostTest, ClearingDropsTheCellsAndKeepsTheWidths) {
    host.show({{"a", "b"}, {"c", "d"}}, false);
    host.table()->horizontalHeader()->resizeSection(1, 180);
    // The interface is fetched before clear(), so the later count shows that an already known
    // table loses its cells too.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(host.table());
    ASSERT_TRUE(table && table->tableInterface());
    EXPECT_EQ(table->tableInterface()->rowCount(), 2);
    host.clear();
    EXPECT_EQ(host.model()->rowCount(), 0);
    EXPECT_EQ(table->tableInterface()->rowCount(), 0);
    // One row instead of two: only the number of columns decides whether the width of 180 returns.
    host.show({{"e", "f"}}, false);
    EXPECT_EQ(host.table()->horizontalHeader()->sectionSize(1), 180);
}

}  // namespace
}  // namespace tarnix::preview
