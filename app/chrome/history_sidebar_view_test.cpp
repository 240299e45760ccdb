/*
 * Fills the sidebar with fixed entries at a fixed noon in UTC and checks what comes out: rows,
 * accessible names, detail lines, keys and button visibility. A test calls show(entries, now,
 * zone) first and then addresses rows by index, and section headers count as rows too. What the
 * view reports through onOpen and onRemove lands in the fixture's two title lists. Tests that
 * depend on real visibility or the selection also call QWidget::show(), because filling the view
 * doesn't put it on the screen.
 */
#include "chrome/history_sidebar_view.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QDateTime>
#include <QEnterEvent>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "testing/panel_test_app.h"

namespace tarnix::panel {
namespace {

using actions::ActivityEntry;
using Clock = ActivityEntry::Clock;
using EntryKind = ActivityEntry::Kind;

// Gives whole seconds since the epoch. The strings used here end in Z, so the machine's own time
// zone does not shift them. The parse is not checked, so pass a complete ISO date and time.
Clock::time_point at(const char* iso) {
    return Clock::from_time_t(
        QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toSecsSinceEpoch());
}

// The target is built from the title, so entries with different titles also have different
// targets.
ActivityEntry entry(const std::string& title, const char* date, bool pinned = false,
                    std::string detail = "Docs") {
    ActivityEntry e;
    e.kind = EntryKind::url;  // no file icons to look up
    e.title = title;
    e.detail = std::move(detail);
    e.target = "https://example.org/" + title;
    e.date = at(date);
    e.pinned = pinned;
    return e;
}

// The application is the first member because members are built in order and a QWidget needs a
// QApplication to exist before it. The sidebar comes later and is destroyed earlier. The callbacks
// store titles only, which is enough because the titles within a test differ.
class HistorySidebarTest : public ::testing::Test {
  protected:
    HistorySidebarTest() {
        sidebar.onOpen = [this](const ActivityEntry& e) { opened.push_back(e.title); };
        sidebar.onRemove = [this](const ActivityEntry& e) { removed.push_back(e.title); };
        sidebar.resize(236, 400);
    }
    // Gives five rows: 0 "Pinned", 1 pinned, 2 "Today", 3 a, 4 b. The row numbers in the tests
    // below count on this layout.
    void showSample() { sidebar.show(sample, now, utc); }

    QApplication& app = panelTestApp();  // before any widget
    const QTimeZone utc = QTimeZone::utc();
    const Clock::time_point now = at("2026-03-10T12:00:00Z");
    // The pinned entry is more than a month older than now, so it would land in a late section if
    // its date counted. Its place at the top shows that the pin decides.
    const std::vector<ActivityEntry> sample{entry("pinned", "2026-02-01T10:00:00Z", true),
                                            entry("a", "2026-03-10T09:00:00Z"),
                                            entry("b", "2026-03-10T08:00:00Z")};
    HistorySidebarView sidebar;
    std::vector<std::string> opened, removed;
};

TEST_F(HistorySidebarTest, SectionsMakeHeaderAndEntryRowsOnlyEntriesSelectable) {
    showSample();
    const auto& rows = sidebar.rows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(std::get<HistorySidebarView::Header>(rows[0]).title, "Pinned");
    EXPECT_EQ(std::get<ActivityEntry>(rows[1]).title, "pinned");
    EXPECT_EQ(std::get<HistorySidebarView::Header>(rows[2]).title, "Today");
    EXPECT_EQ(std::get<ActivityEntry>(rows[3]).title, "a");
    EXPECT_EQ(std::get<ActivityEntry>(rows[4]).title, "b");
    // Without any item flags a header is neither enabled nor selectable, so the selection cannot
    // rest on it.
    for (int i : {0, 2}) EXPECT_EQ(sidebar.list()->item(i)->flags(), Qt::NoItemFlags);
    for (int i : {1, 3, 4}) EXPECT_TRUE(sidebar.list()->item(i)->flags() & Qt::ItemIsSelectable);
    // isHidden() tells whether the label itself was hidden. isVisible() would be false either way,
    // since the sidebar is not on the screen in this test.
    EXPECT_TRUE(sidebar.emptyLabel()->isHidden());

    // An empty history leaves no rows at all, not even headers, and the empty label takes over.
    sidebar.show({}, now, utc);
    EXPECT_FALSE(sidebar.emptyLabel()->isHidden());
    EXPECT_EQ(sidebar.list()->count(), 0);
}

// What a screen reader reads: the list's rows, headers by their section
// title, entries as "title, detail, date" with their two buttons, which it
// can press whether or not the pointer hovers the row.
TEST_F(HistorySidebarTest, ScreenReadersReadTheRowsAndReachTheirButtons) {
    std::vector<ActivityEntry> entries = sample;
    // An entry without a detail keeps its place in the spoken name, which then reads "c, , " and
    // the time.
    entries.push_back(entry("c", "2026-03-10T07:00:00Z", false, ""));
    sidebar.show(entries, now, utc);
    sidebar.QWidget::show();

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(sidebar.list());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("History"));
    ASSERT_EQ(list->childCount(), 6);
    // The title above the list is not read a second time.
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(&sidebar);
    // The visible title and the list could both be called "History". Exactly one accessible child
    // may carry that name, and the check above gives it to the list.
    QStringList names;
    for (int i = 0; i < view->childCount(); ++i) names << view->child(i)->text(QAccessible::Name);
    EXPECT_EQ(names.count(QStringLiteral("History")), 1) << names.join(u'|').toStdString();

    // The expected dates come from the view's own formatter, so the names match in any locale. The
    // format itself is checked in the detail line test.
    const auto date = [&](const char* iso) {
        return HistorySidebarView::dateText(at(iso), now, utc);
    };
    const struct {
        QAccessible::Role role;
        QString name;
        QStringList buttons;
    } want[] = {
        {QAccessible::StaticText, "Pinned", {}},
        {QAccessible::ListItem,
         "pinned, Docs, " + date("2026-02-01T10:00:00Z"),
         {"Unpin in history", "Remove from history"}},
        {QAccessible::StaticText, "Today", {}},
        {QAccessible::ListItem,
         "a, Docs, " + date("2026-03-10T09:00:00Z"),
         {"Pin in history", "Remove from history"}},
        {QAccessible::ListItem,
         "b, Docs, " + date("2026-03-10T08:00:00Z"),
         {"Pin in history", "Remove from history"}},
        {QAccessible::ListItem,
         "c, , " + date("2026-03-10T07:00:00Z"),
         {"Pin in history", "Remove from history"}},
    };
    for (int i = 0; i < 6; ++i) {
        QAccessibleInterface* row = list->child(i);
        ASSERT_NE(row, nullptr) << i;
        EXPECT_EQ(row->role(), want[i].role) << i;
        EXPECT_EQ(row->text(QAccessible::Name), want[i].name) << i;
        EXPECT_EQ(row->parent(), list) << i;
        // indexOfChild must be the inverse of child, for rows here and for the buttons inside a
        // row below.
        EXPECT_EQ(list->indexOfChild(row), i);
        QStringList buttons;
        for (int b = 0; b < row->childCount(); ++b) {
            buttons << row->child(b)->text(QAccessible::Name);
            EXPECT_EQ(row->indexOfChild(row->child(b)), b);
        }
        EXPECT_EQ(buttons, want[i].buttons) << i;
    }

    // The focused list selects its first entry, and says so.
    sidebar.focusList();
    // Row 0 is the "Pinned" header, so the first entry is child 1.
    EXPECT_TRUE(list->child(1)->state().selected);
    EXPECT_TRUE(list->child(1)->state().selectable);
    EXPECT_FALSE(list->child(3)->state().selected);

    // Pinning and removing through the reader's press, without hovering.
    QAccessibleInterface* pin = list->child(3)->child(0);
    ASSERT_NE(pin->actionInterface(), nullptr);
    EXPECT_EQ(pin->actionInterface()->actionNames(),
              QStringList{QAccessibleActionInterface::pressAction()});
    std::vector<std::string> pinned;
    sidebar.onPin = [&](const ActivityEntry& e) { pinned.push_back(e.title); };
    pin->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The press may reach the callback through the event loop instead of inside doAction, so the
    // test waits up to five seconds for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pinned.empty(); }, 5000));
    EXPECT_EQ(pinned, std::vector<std::string>{"a"});
    QAccessibleInterface* remove = list->child(3)->child(1);
    ASSERT_NE(remove->actionInterface(), nullptr);
    remove->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !removed.empty(); }, 5000));
    EXPECT_EQ(removed, std::vector<std::string>{"a"});
}

TEST_F(HistorySidebarTest, TheSameEntriesReloadOnceAndKeepTheHover) {
    showSample();
    // Only the difference in the count matters, so reloads made before this point do not disturb
    // the test.
    const int reloads = sidebar.reloads();
    sidebar.hover(3);
    showSample();
    EXPECT_EQ(sidebar.reloads(), reloads);
    EXPECT_EQ(sidebar.hoveredRow(), 3);
    // The new content has only rows 0 and 1, so a kept hover on row 3 would point at nothing.
    sidebar.show({entry("c", "2026-03-10T11:00:00Z")}, now, utc);
    EXPECT_EQ(sidebar.reloads(), reloads + 1);
    EXPECT_EQ(sidebar.hoveredRow(), -1);
}

TEST_F(HistorySidebarTest, DetailLineShowsTimeForTodayAndYesterdayElseTheDay) {
    // The three entries fall into three different sections, so the headers take rows 0, 2 and 4
    // and the entries rows 1, 3 and 5.
    sidebar.show({entry("today", "2026-03-10T09:30:00Z"),
                  entry("yesterday", "2026-03-09T09:30:00Z", false, ""),
                  entry("older", "2026-03-02T09:30:00Z")},
                 now, utc);
    const QLocale locale;
    // Taken from the locale, so the test holds with both 12 and 24 hour clocks.
    const QString time = locale.toString(QTime(9, 30), QLocale::ShortFormat);
    EXPECT_EQ(sidebar.detailText(1), QStringLiteral("Docs \u00B7 ") + time);
    EXPECT_EQ(sidebar.detailText(3), time);  // no detail: the date alone
    EXPECT_EQ(sidebar.detailText(5),
              QStringLiteral("Docs \u00B7 ") + locale.toString(QDate(2026, 3, 2), "d MMM"));
}

TEST_F(HistorySidebarTest, KeysOpenRemoveAndEscape) {
    showSample();
    sidebar.QWidget::show();
    sidebar.focusList();
    ASSERT_TRUE(sidebar.selectedEntry());
    EXPECT_EQ(sidebar.selectedEntry()->title, "pinned");  // the first entry row below the header
    QTest::keyClick(sidebar.list(), Qt::Key_Down);        // the header is skipped by selection
    QTest::keyClick(sidebar.list(), Qt::Key_Down);
    // Read from the view, so the checks for Return and Delete do not depend on how far two Down
    // presses travel.
    const std::string selected = sidebar.selectedEntry()->title;
    QTest::keyClick(sidebar.list(), Qt::Key_Return);
    EXPECT_EQ(opened, std::vector<std::string>{selected});
    QTest::keyClick(sidebar.list(), Qt::Key_Delete);
    EXPECT_EQ(removed, std::vector<std::string>{selected});

    // Escape without a receiver is still taken.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(sidebar.list(), &escape);
    // An event the list left unaccepted would travel on to its parent widgets. It is sent by hand
    // because keyClick does not hand back the event to look at.
    EXPECT_TRUE(escape.isAccepted());
    int escapes = 0;
    sidebar.onEscape = [&] { ++escapes; };
    QTest::keyClick(sidebar.list(), Qt::Key_Escape);
    EXPECT_EQ(escapes, 1);

    // focusList keeps an existing selection.
    sidebar.list()->setCurrentRow(4);
    sidebar.focusList();
    // Row 4 is still "b" after Delete: the callback only recorded the title, and the rows change
    // when show() is called again.
    EXPECT_EQ(sidebar.selectedEntry()->title, "b");
}

TEST_F(HistorySidebarTest, PinnedRowsShowTheirPinHoveredRowsBothButtons) {
    showSample();
    sidebar.QWidget::show();
    // Any button not named "Remove from history" counts as the pin, because the pin's own name
    // switches between "Pin in history" and "Unpin in history". isVisible() needs the sidebar on
    // the screen, hence the QWidget::show() above.
    const auto buttons = [&](int row) {
        std::pair<bool, bool> shown{false, false};  // pin, remove
        for (QToolButton* b :
             sidebar.list()->itemWidget(sidebar.list()->item(row))->findChildren<QToolButton*>()) {
            if (b->accessibleName() == QStringLiteral("Remove from history"))
                shown.second = b->isVisible();
            else
                shown.first = b->isVisible();
        }
        return shown;
    };
    EXPECT_EQ(buttons(1), std::make_pair(true, false));   // pinned, not hovered
    EXPECT_EQ(buttons(3), std::make_pair(false, false));  // neither
    sidebar.hover(3);
    EXPECT_EQ(buttons(3), std::make_pair(true, true));
    // −1 stands for no row, and the unpinned row loses both buttons again.
    sidebar.hover(-1);
    EXPECT_EQ(buttons(3), std::make_pair(false, false));

    // The pointer entering and leaving a row's cell.
    QWidget* cell = sidebar.list()->itemWidget(sidebar.list()->item(4));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // Sent straight to the cell, so no real pointer is needed. The result must equal that of
    // hover(4).
    QCoreApplication::sendEvent(cell, &enter);
    EXPECT_EQ(sidebar.hoveredRow(), 4);
    EXPECT_EQ(buttons(4), std::make_pair(true, true));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(cell, &leave);
    EXPECT_EQ(sidebar.hoveredRow(), -1);
}

}  // namespace
}  // namespace tarnix::panel
