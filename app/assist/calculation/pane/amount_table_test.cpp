/*
 * Drives the amount table in a shown window with key presses, clicks and direct calls, then
 * compares three records: the worksheet's rows and selection, the sentences and beeps caught by
 * the recording actions, and where the focus went. Table reads document texts into a worksheet,
 * puts the table over it and gives it the focus; make() has to run before the other helpers, which
 * need the table or a focused widget. Read rows get the IDs A1, A2 and so on in reading order, so
 * row n of the table is A(n+1) in the expectations.
 */
#include "assist/calculation/pane/amount_table.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLineEdit>
#include <QTest>

#include "assist/calculation/assist_calculator.h"
#include "assist/calculation/pane/pane_test_support.h"

namespace tarnix::assist {
namespace {

using namespace testing;
using Operation = AssistCalculationEntry::Operation;

// Gives two read rows: A1 is Rent with 500.00, A2 is Internet with 40.00. The spoken totals, the
// row numbers and the edited value "40.00" below depend on these amounts and this order.
const QString kBill = u"Rent €500.00\nInternet €40.00\n"_qs;

struct Table : PaneWindow {
    AssistAmountTable* table = nullptr;
    // Separate from construction, so a test can connect to the focus registry before the table
    // exists. The texts are read first so that refresh() finds rows to load, and the table is
    // shown before it is given the focus because a hidden widget can't hold it.
    void make(const std::vector<QString>& texts = {kBill}) {
        read(texts);
        table = new AssistAmountTable(sheet.sheet, focus, recorded);
        table->refresh();
        show(table);
        table->setFocus();
    }
    // Sends the key to whatever has the focus, not to the table: while a value is being typed it
    // reaches the line edit, as a real key press would. The calling test must therefore leave some
    // widget focused.
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        // Latin-1 keys and Qt's special keys, which start at Key_Escape (0x01000000), go through
        // QTest. The minus sign 0x2212 lies between the two ranges, so its event is built by hand,
        // with a press and no release.
        if (k <= 0xff || k >= Qt::Key_Escape) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(k), m);
            return;
        }
        // A key beyond Latin-1 (the minus sign), as a keyboard layout sends it.
        QKeyEvent press(QEvent::KeyPress, k, m, QString(QChar(k)));
        QApplication::sendEvent(QApplication::focusWidget(), &press);
    }
    // Builds the expected sentence with the calculator's own money formatter, so these tests check
    // which total is spoken and not how money is written. The value must parse as a decimal, since
    // the result is dereferenced unchecked.
    QString total(const char* value, const char* currency) {
        return "Total " + AssistCalculator::money(*numeric::Decimal::parse(value),
                                                  QString::fromLatin1(currency), 2, kEn);
    }
    // The part is a pointer to a member of AmountCellGeometry, so one helper finds the tick box or
    // the button. visualRect() answers in viewport coordinates, which is why the clicks go to the
    // viewport and not to the table.
    QPoint centre(int row, QRect AmountCellGeometry::*part) {
        const QRect r = table->visualRect(table->rows()->index(row));
        return (amountCellGeometry(r).*part).center();
    }
};

TEST(AssistAmountTable, KeysTickSubtractAddAndSpeakTheTotal) {
    Table t;
    t.make();
    ASSERT_EQ(t.table->rows()->rowCount(), 2);
    // No selection: Space selects the first row, and only that.
    t.key(Qt::Key_Space);
    // The first Space spends itself on the selection: A1 is selected and reported, but nothing is
    // ticked yet. The steps below rely on starting from an unticked, selected A1.
    EXPECT_EQ(t.sheet.sheet.selectedID(), "A1");
    EXPECT_FALSE(t.sheet.sheet.hasIncluded());
    EXPECT_EQ(t.recorded.shown.back(), "A1");

    struct Step {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString spoken;
    };
    // The steps build on each other and can't be reordered. A1 goes from unticked to added
    // (500.00), subtracted (-500.00), subtracted again, added (500.00) and back to unticked, where
    // no total is left to speak.
    const std::vector<Step> steps = {
        {Qt::Key_Space, Qt::NoModifier, "Rent ticked, added. " + t.total("500.00", "EUR")},
        {Qt::Key_Minus, Qt::NoModifier, "Rent ticked, subtracted. " + t.total("-500.00", "EUR")},
        // Minus again still subtracts, and is spoken again.
        {0x2212, Qt::NoModifier, "Rent ticked, subtracted. " + t.total("-500.00", "EUR")},
        {Qt::Key_Equal, Qt::NoModifier, "Rent ticked, added. " + t.total("500.00", "EUR")},
        {Qt::Key_Space, Qt::ShiftModifier, "Rent not counted. Nothing ticked"},
    };
    for (const Step& s : steps) {
        t.key(s.key, s.modifiers);
        EXPECT_EQ(t.recorded.lastAnnouncement(), s.spoken) << s.key;
    }
    // With Ctrl held the table's standard handling takes the key.
    const std::size_t spoken = t.recorded.announcements.size();
    // Only the number of announcements is compared: an unchanged count shows that the row was not
    // ticked or unticked through the table's own key handling.
    t.key(Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(t.recorded.announcements.size(), spoken);
    // Down moves the selection, which is reported.
    t.key(Qt::Key_Down);
    EXPECT_EQ(t.recorded.shown.back(), "A2");
}

TEST(AssistAmountTable, HomeAndEndGoToTheFirstAndLastAmount) {
    Table t;
    t.make({u"Rent €500.00\nInternet €40.00\nWater €12.00\n"_qs});
    ASSERT_EQ(t.table->rows()->rowCount(), 3);
    const std::pair<int, const char*> steps[] = {
        {Qt::Key_End, "A3"}, {Qt::Key_Home, "A1"}, {Qt::Key_Down, "A2"}, {Qt::Key_End, "A3"}};
    // Down comes right after Home, so it must land on row 1. The worksheet's selection and the
    // view's current index are checked separately, because arrow keys move on from the current
    // index and the two could drift apart.
    for (const auto& [key, id] : steps) {
        t.key(key);
        EXPECT_EQ(t.sheet.sheet.selectedID(), id) << key;
        EXPECT_EQ(t.table->currentIndex().row(), key == Qt::Key_Home  ? 0
                                                 : key == Qt::Key_End ? 2
                                                                      : 1)
            << "the focus follows";
    }
}

// Euros and dollars can't be added together, so with both rows ticked the sentence gives the
// number of totals instead of a sum. The rows come from two separate texts and are numbered in the
// order of those texts.
TEST(AssistAmountTable, TwoCurrenciesAreTwoTotals) {
    Table t;
    t.make({u"Hotel €100.00\n"_qs, u"Taxi $20.00\n"_qs});
    t.table->toggle(0);
    t.table->toggle(1);
    EXPECT_EQ(t.recorded.lastAnnouncement(), "Taxi ticked, added. 2 totals, one per currency");
}

TEST(AssistAmountTable, ClicksOnTheTickBoxAndTheOperationButton) {
    Table t;
    t.make();
    // Row 1 is clicked while nothing is selected, so the selection of A2 can only come from the
    // click itself.
    QTest::mouseClick(t.table->viewport(), Qt::LeftButton, {},
                      t.centre(1, &AmountCellGeometry::checkbox));
    EXPECT_TRUE(t.sheet.row("A2").included);
    EXPECT_EQ(t.sheet.sheet.selectedID(), "A2");
    EXPECT_EQ(t.recorded.shown.back(), "A2");
    // The button flips and leaves the selection alone.
    QTest::mouseClick(t.table->viewport(), Qt::LeftButton, {},
                      t.centre(0, &AmountCellGeometry::operation));
    EXPECT_EQ(t.sheet.row("A1").operation, Operation::subtract);
    QTest::mouseClick(t.table->viewport(), Qt::LeftButton, {},
                      t.centre(0, &AmountCellGeometry::operation));
    EXPECT_EQ(t.sheet.row("A1").operation, Operation::add);
    // Both button clicks landed on row 0, yet A2, selected by the tick box click, is still the
    // selected row.
    EXPECT_EQ(t.sheet.sheet.selectedID(), "A2");
}

TEST(AssistAmountTable, AddingAnAmountOpensAnEmptyFieldAndReturnCommits) {
    Table t;
    t.make();
    // Cleared so that the assertion below proves the handler was set anew and is not merely left
    // over from make().
    t.focus.handleAmountRequests = nullptr;
    t.table->refresh();
    const QString id = t.sheet.sheet.addPlaceholder();
    ASSERT_TRUE(t.focus.handleAmountRequests);
    // Calling the handler directly carries out the request at once, so the test need not wait for
    // the scheduled call.
    t.focus.handleAmountRequests();
    ASSERT_EQ(t.table->editingID(), id);
    // Opening the row uses up the request; if it stayed pending, a later pass could open the same
    // row again.
    EXPECT_FALSE(t.sheet.sheet.editRequest());
    QLineEdit* field = t.table->editingField();
    ASSERT_TRUE(field && field->hasFocus());
    EXPECT_EQ(field->text(), "");

    QTest::keyClicks(field, "Taxi 12.50");
    const int loads = t.table->loads();
    // The focus goes from the field to the table at once, nowhere between
    // (not through the next control, as the split field after the table).
    auto* next = new QLineEdit(t.table->parentWidget());
    next->show();
    // Collects each widget that gains the focus while Return is handled, and a null entry if the
    // focus is nowhere for a moment. The expected list holds the table alone, so any stop on the
    // way fails the test.
    std::vector<QWidget*> focused;
    const QMetaObject::Connection watch = QObject::connect(
        qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* now) { focused.push_back(now); });
    QTest::keyClick(field, Qt::Key_Return);
    // Disconnected right after the key, so focus changes later in the test are not added to the
    // list, and the connection does not outlive the local vector it writes to.
    QObject::disconnect(watch);
    EXPECT_FALSE(t.table->editingID());
    EXPECT_GT(t.table->loads(), loads);
    EXPECT_TRUE(t.table->hasFocus());
    EXPECT_EQ(focused, std::vector<QWidget*>{t.table});
    EXPECT_EQ(t.sheet.row(id).label, "Taxi");
    // Only the start is compared, because the typed text names no currency and the total's wording
    // depends on the one the worksheet picks.
    EXPECT_TRUE(t.recorded.lastAnnouncement().startsWith("Taxi ticked, added. Total "));
    EXPECT_EQ(t.recorded.beeps, 0);

    // Return on a typed row opens its label and value.
    t.key(Qt::Key_Return);
    ASSERT_TRUE(t.table->editingID());
    EXPECT_EQ(t.table->editingField()->text(), "Taxi 12.50");
    t.key(Qt::Key_Escape);
    EXPECT_FALSE(t.table->editingID());
    EXPECT_EQ(t.sheet.row(id).label, "Taxi");
}

// "lunch" holds no amount, so Return is refused: one beep, the worksheet's message spoken, and the
// field still open and focused for another try. Escape then gives up the edit, and the placeholder
// goes with it because it never received a value, leaving A1 and A2.
TEST(AssistAmountTable, RefusedTextBeepsKeepsTheEditAndEscapeDropsThePlaceholder) {
    Table t;
    t.make();
    const QString id = t.sheet.sheet.addPlaceholder();
    t.focus.handleAmountRequests();
    QLineEdit* field = t.table->editingField();
    ASSERT_TRUE(field);
    QTest::keyClicks(field, "lunch");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(t.recorded.beeps, 1);
    ASSERT_TRUE(t.sheet.sheet.message());
    EXPECT_EQ(t.recorded.lastAnnouncement(), *t.sheet.sheet.message());
    EXPECT_EQ(t.table->editingID(), id);
    EXPECT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(t.table->editingID());
    EXPECT_EQ(t.sheet.ids(), (QStringList{"A1", "A2"}));
}

TEST(AssistAmountTable, ReturnOnAReadRowOpensItsValueAndACorrectionCanBeDeleted) {
    Table t;
    t.make();
    t.table->selectRow(1);
    t.key(Qt::Key_Return);
    ASSERT_TRUE(t.table->editingField());
    // A read row opens with its bare value, without label or currency sign, whereas a typed row
    // opens with both label and value, as in "Taxi 12.50".
    EXPECT_EQ(t.table->editingField()->text(), "40.00");
    t.table->editingField()->selectAll();
    QTest::keyClicks(t.table->editingField(), "45.00");
    QTest::keyClick(t.table->editingField(), Qt::Key_Return);
    EXPECT_TRUE(t.sheet.row("A2").isCorrected());

    // A corrected row goes back; an untouched read row beeps.
    t.table->selectRow(1);
    t.key(Qt::Key_Delete);
    EXPECT_FALSE(t.sheet.row("A2").isCorrected());
    EXPECT_EQ(t.recorded.lastAnnouncement(), "Back to the value in the document");
    t.key(Qt::Key_Backspace);
    // Exactly one beep in the whole test so far: the commit and the Delete that restored the value
    // were accepted, and only Backspace on the restored row was refused.
    EXPECT_EQ(t.recorded.beeps, 1);
    // A typed row is removed.
    const QString id = t.sheet.sheet.addPlaceholder();
    t.focus.handleAmountRequests();
    QTest::keyClicks(t.table->editingField(), "Tip 3.00");
    QTest::keyClick(t.table->editingField(), Qt::Key_Return);
    // No row is selected by the test here: after the commit the new row must be the selected one
    // and the table must have the focus, or Delete would miss it.
    t.key(Qt::Key_Delete);
    EXPECT_EQ(t.recorded.lastAnnouncement(), "Removed Tip");
    EXPECT_FALSE(t.sheet.ids().contains(id));
}

TEST(AssistAmountTable, ReloadsOnlyOnANewVersionAndNeverWhileTyping) {
    Table t;
    t.make();
    const int loads = t.table->loads();
    t.table->refresh();
    t.sheet.sheet.select(u"A2"_qs);  // no new version
    t.table->refresh();
    EXPECT_EQ(t.table->loads(), loads);

    t.table->selectRow(0);
    t.key(Qt::Key_Return);
    ASSERT_TRUE(t.table->editingID());
    // Changes the worksheet directly, past the table, while the field for A1 is open. The load
    // count must stand still, since loading rows now could disturb the open field.
    t.sheet.sheet.toggleIncluded(u"A2"_qs);  // a new version while typing
    EXPECT_EQ(t.table->loads(), loads);
    t.key(Qt::Key_Escape);
    // Ending the edit catches up on the held-back version with exactly one load, even though the
    // edit itself was dropped.
    EXPECT_EQ(t.table->loads(), loads + 1);
    EXPECT_TRUE(t.sheet.row("A2").included);
}

TEST(AssistAmountTable, FocusRequestOnlyWhileFreshAndWhereTheFocusStill) {
    struct Case {
        const char* name;
        int secondsAgo;
        bool focusMoved;
        bool takesFocus;
    };
    // One case meets both conditions and the other two break one each: three seconds is past the
    // limit of two, and in the last case the focus has left the widget noted in the request.
    for (const Case& c : std::vector<Case>{{"fresh", 0, false, true},
                                           {"three seconds old", 3, false, false},
                                           {"the user moved on", 0, true, false}}) {
        Table t;
        t.make();
        auto* elsewhere = new QLineEdit;
        auto* other = new QLineEdit;
        t.window.layout()->addWidget(elsewhere);
        t.window.layout()->addWidget(other);
        elsewhere->show();
        other->show();
        elsewhere->setFocus();
        t.focus.focusAmountsRequested = QDateTime::currentDateTime().addSecs(-c.secondsAgo);
        t.focus.focusAmountsFrom = elsewhere;
        if (c.focusMoved) other->setFocus();
        t.table->handlePendingRequests();
        EXPECT_EQ(t.table->hasFocus(), c.takesFocus) << c.name;
        // The first row is selected exactly when the focus is taken; a refused request leaves the
        // selection alone.
        EXPECT_EQ(t.sheet.sheet.selectedID() == u"A1"_qs, c.takesFocus) << c.name;
        // The request is cleared in the refused cases too, so a stale one can't take the focus on
        // a later pass.
        EXPECT_FALSE(t.focus.focusAmountsRequested) << c.name;
    }
}

TEST(AssistAmountTable, TabAndEscapeGoToTheRegistry) {
    Table t;
    std::vector<bool> cycles;
    int escapes = 0;
    QObject::connect(&t.focus, &AssistFocusTargets::cycleRequested,
                     [&](bool backwards) { cycles.push_back(backwards); });
    QObject::connect(&t.focus, &AssistFocusTargets::escapeRequested, [&] { ++escapes; });
    t.make();
    // Tab must not follow Qt's own focus chain: it arrives at the registry as a cycle request,
    // false for forwards and true for backwards. With no field open, Escape goes there as well
    // instead of ending an edit.
    t.key(Qt::Key_Tab);
    t.key(Qt::Key_Backtab, Qt::ShiftModifier);
    t.key(Qt::Key_Escape);
    EXPECT_EQ(cycles, (std::vector<bool>{false, true}));
    EXPECT_EQ(escapes, 1);
    EXPECT_EQ(t.focus.amountTable, t.table);
}

// A screen reader hears the current amount as focused: there is one only
// while the table has the focus, the selected one.
TEST(AssistAmountTable, TheSelectedAmountReadsAsFocusedOnlyWhileTheTableIs) {
    Table t;
    t.make();
    auto* elsewhere = new QLineEdit(t.table->parentWidget());
    elsewhere->show();
    // Asks through the accessibility interface, as a screen reader does, and returns each focused
    // row so that two at once would fail. Without an interface the list is empty, which the checks
    // for row 1 would catch.
    const auto focusedRows = [&] {
        std::vector<int> rows;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(t.table);
        QAccessibleTableInterface* cells = face ? face->tableInterface() : nullptr;
        for (int row = 0; cells && row < cells->rowCount(); ++row)
            if (QAccessibleInterface* cell = cells->cellAt(row, 0); cell && cell->state().focused)
                rows.push_back(row);
        return rows;
    };
    t.key(Qt::Key_Down);
    // The first Down only enters the table at row 0, because nothing was selected; the second
    // reaches row 1.
    t.key(Qt::Key_Down);
    EXPECT_EQ(focusedRows(), std::vector<int>{1});
    elsewhere->setFocus();
    EXPECT_TRUE(focusedRows().empty());
    // Rows loaded again, the selection kept, while the focus is elsewhere.
    t.table->toggle(0);
    EXPECT_TRUE(t.table->rows()->entries()[0].included);
    EXPECT_TRUE(focusedRows().empty());
    t.table->setFocus();
    EXPECT_EQ(focusedRows(), std::vector<int>{1});
    // Up from row 1 must give A1. Had the reload lost the current index, the key would start from
    // somewhere else even though the selection looked right.
    t.key(Qt::Key_Up);
    EXPECT_EQ(t.sheet.sheet.selectedID(), "A1") << "the keys go on from the selected amount";
}

}  // namespace
}  // namespace tarnix::assist
