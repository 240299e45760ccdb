/*
 * Drives the control with simulated clicks, keys and accessibility calls and checks what it
 * reports, shows and focuses. The test's onSelect plays the owner: one that only records shows
 * that a click alone changes nothing, one that calls setSelected closes the loop. Colours are
 * checked under a fake appearance, widths in a host of fixed size. Each test calls panelTestApp()
 * before it makes a widget.
 */
#include "assist/ui/segmented_control.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTest>

#include "platform/appearance/fake_appearance.h"
#include "testing/panel_test_app.h"

namespace tarnix::assist {
namespace {

using panel::Glass;

std::vector<QString> fivePanes() {
    return {QStringLiteral("Conversation"), QStringLiteral("Calculate"), QStringLiteral("Compare"),
            QStringLiteral("Convert"), QStringLiteral("Check")};
}

TEST(AssistSegmentedControlTest, TheOwnerKeepsTheChoice) {
    panel::panelTestApp();
    AssistSegmentedControl control(fivePanes(), true);
    int owned = 0;
    std::vector<int> reported;
    control.onSelect = [&](int index) { reported.push_back(index); };
    // The control starts at -1, so this first 0 is a change and is counted; the same call below is
    // not.
    control.setSelected(owned);
    EXPECT_EQ(control.selectionChanges(), 1);
    control.setSelected(owned);
    EXPECT_EQ(control.selectionChanges(), 1) << "an equal value causes no selection";

    // A click is reported; what is shown stays the owner's until it sets it.
    QTest::mouseClick(control.segment(2), Qt::LeftButton);
    EXPECT_EQ(reported, std::vector<int>{2});
    EXPECT_EQ(control.selected(), 0);
    // The group checked segment 2 during the click; showChecked put the check back on 0 after
    // onSelect returned.
    EXPECT_TRUE(control.segment(0)->isChecked());
    EXPECT_FALSE(control.segment(2)->isChecked());

    // An owner that follows its onSelect shows the click.
    control.onSelect = [&](int index) { control.setSelected(index); };
    QTest::mouseClick(control.segment(3), Qt::LeftButton);
    EXPECT_EQ(control.selected(), 3);
    EXPECT_TRUE(control.segment(3)->isChecked());

    control.setSelected(-1);
    for (int i = 0; i < control.count(); ++i) EXPECT_FALSE(control.segment(i)->isChecked()) << i;
    // 7 differs from the -1 now held, so the call passes the equality test and it is the range
    // check that turns it into -1.
    control.setSelected(7);
    EXPECT_EQ(control.selected(), -1) << "no such segment: none shown";

    control.setAccessibilityLabel(QStringLiteral("Show the conversation"));
    control.setHelp(QStringLiteral("Conversation Ctrl+1"));
    EXPECT_EQ(control.accessibleName(), QStringLiteral("Show the conversation"));
    EXPECT_EQ(control.toolTip(), QStringLiteral("Conversation Ctrl+1"));
}

// For the keyboard and a screen reader: one choice among radio buttons,
// one stop whose focus rests on the chosen segment; arrows, Home and End
// choose another and the focus follows the owner's choice.
TEST(AssistSegmentedControlTest, ReadsAsRadioButtonsAndTheArrowsChoose) {
    panel::panelTestApp();
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* control = new AssistSegmentedControl(fivePanes(), true);
    layout->addWidget(control);
    control->setAccessibilityLabel(QStringLiteral("Show the conversation"));
    control->onSelect = [&](int index) { control->setSelected(index); };
    control->setSelected(0);
    window.show();
    // focusWidget() below is null unless one of the application's windows is active, so the test
    // stops here if activation fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(control);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), QStringLiteral("Show the conversation"));
    QAccessibleInterface* first = QAccessible::queryAccessibleInterface(control->segment(0));
    QAccessibleInterface* third = QAccessible::queryAccessibleInterface(control->segment(2));
    EXPECT_EQ(first->role(), QAccessible::RadioButton);
    EXPECT_EQ(first->text(QAccessible::Name), QStringLiteral("Conversation"));
    EXPECT_TRUE(first->state().checkable && first->state().checked);
    EXPECT_FALSE(third->state().checked);
    // The action takes the whole path of a click: button, group, onSelect, setSelected(2).
    third->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(control->selected(), 2) << "pressed as a click";
    EXPECT_TRUE(third->state().checked);

    control->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(QApplication::focusWidget(), control->segment(2)) << "the chosen segment";
    // Only the segment is focused for a screen reader, not the group whose
    // focus it holds: one focused object, the one that reads.
    EXPECT_TRUE(third->state().focused);
    EXPECT_FALSE(group->state().focused);
    // Each step starts where the last one ended. From 2, Right gives 3 and Down 4, Right wraps to
    // 0, Left wraps back to 4, then Home gives 0 and End 4.
    for (const auto& [key, expected] :
         {std::pair{Qt::Key_Right, 3}, std::pair{Qt::Key_Down, 4}, std::pair{Qt::Key_Right, 0},
          std::pair{Qt::Key_Left, 4}, std::pair{Qt::Key_Home, 0}, std::pair{Qt::Key_End, 4}}) {
        // The key goes to whichever widget has the focus, so a step also fails if the focus did
        // not follow the one before.
        QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_EQ(control->selected(), expected);
        EXPECT_EQ(QApplication::focusWidget(), control->segment(expected));
    }

    // Chosen elsewhere while the focus is away (Ctrl+2): Tab comes back to
    // the new choice, though the segment last focused kept the toolkit's
    // Tab focus.
    auto* other = new QPushButton(QStringLiteral("Elsewhere"), &window);
    other->setFocus(Qt::TabFocusReason);
    control->setSelected(1);
    control->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(QApplication::focusWidget(), control->segment(1));
    // The choice moved from 4 to 1, so segment 4 must have lost its Tab focus as well as segment 1
    // gained it.
    for (int i = 0; i < control->count(); ++i)
        EXPECT_EQ(bool(control->segment(i)->focusPolicy() & Qt::TabFocus), i == 1) << i;
}

TEST(AssistSegmentedControlTest, SelectedFillInLightAndDark) {
    panel::panelTestApp();
    platform::FakeAppearance appearance;
    Glass::setAppearance(&appearance);
    AssistSegmentedControl control(fivePanes(), false);
    control.setSelected(1);
    struct Case {
        const char* name;
        int segment;
        platform::ColorScheme scheme;
        std::optional<QRgb> expected;
    };
    const Case cases[] = {
        {"selected light", 1, platform::ColorScheme::light, 0xFFFFFF},
        {"selected dark", 1, platform::ColorScheme::dark, 0x57575D},
        {"unselected has no fill", 0, platform::ColorScheme::dark, std::nullopt},
    };
    for (const Case& c : cases) {
        // Only the scheme changes between the cases, with no new setSelected: the palette must be
        // resolved when the colour is asked for, not when it was set.
        appearance.set(c.scheme, false);
        const auto fill = control.segmentFill(c.segment);
        ASSERT_EQ(fill.has_value(), c.expected.has_value()) << c.name;
        if (fill) {
            // rgb() carries an opaque alpha in its top byte; the mask drops it, so 0xFF57575D
            // compares equal to 0x57575D.
            EXPECT_EQ(fill->color().rgb() & 0xFFFFFF, *c.expected) << c.name;
        }
    }
    // Segment 1 stays chosen; from here its fill and ink come from the two palettes given, not
    // from the default bezel and label colour.
    control.setSelectedBezel(Glass::accent, Glass::accentText);
    appearance.set(platform::ColorScheme::light, false);
    EXPECT_EQ(control.segmentFill(1)->color().rgb() & 0xFFFFFF, 0x008578u);
    EXPECT_EQ(control.segmentInk(1).rgb() & 0xFFFFFF, 0xFFFFFFu) << "the accent's text colour";
    appearance.set(platform::ColorScheme::dark, false);
    EXPECT_EQ(control.segmentInk(1).rgb() & 0xFFFFFF, 0x142D28u);
    // The fake is a local of this test, so the shared pointer to it is cleared before it goes out
    // of scope.
    Glass::setAppearance(nullptr);
}

TEST(AssistSegmentedControlTest, FillsTheOfferedWidthOnlyWhenAsked) {
    panel::panelTestApp();
    for (const bool fills : {true, false}) {
        QWidget host;
        auto* layout = new QHBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* control = new AssistSegmentedControl(fivePanes(), fills);
        layout->addWidget(control);
        // The stretch takes up the rest of the 900, so the control can stay at its own width.
        if (!fills) layout->addStretch(1);
        host.resize(900, 40);
        host.show();
        QCoreApplication::processEvents();
        if (fills) {
            EXPECT_GE(control->width(), 890);
            // Of a width of 900 the control's margins take 2, and 898 over five segments is 179.6
            // each; whole pixels can therefore differ by one. The titles differ in length, so
            // near-equal widths show that the titles do not count.
            EXPECT_NEAR(control->segment(0)->width(), control->segment(4)->width(), 1);
        } else {
            EXPECT_LT(control->width(), 890);
            EXPECT_EQ(control->width(), control->sizeHint().width());
        }
    }
}

}  // namespace
}  // namespace tarnix::assist
