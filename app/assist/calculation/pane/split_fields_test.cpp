/*
 * Drives the two split fields of the calculation pane with simulated keys and checks what reaches
 * the worksheet. One table covers turning text into a head count; the other tests build a Fields
 * fixture, which joins both fields and a result line to one worksheet and one focus object and
 * records beeps, Tab moves and Escape. Text typed as keys arrives one character at a time, so the
 * fields react to every prefix before the whole text is there.
 */
#include "assist/calculation/pane/split_fields.h"

#include <gtest/gtest.h>

#include <QTest>

#include "assist/calculation/pane/pane_test_support.h"

namespace tarnix::assist {
namespace {

using namespace testing;

TEST(ParsePeople, Table) {
    struct Case {
        const char* text;
        std::optional<int> people;
    };
    // Blanks around the number and a leading plus are accepted, and the count must lie from 1 to
    // 99. The twenty-digit case is too large for an int and must give nothing, not a wrapped
    // count.
    for (const Case& c : std::vector<Case>{{"3", 3},
                                           {" 4 ", 4},
                                           {"\t+7", 7},
                                           {"99", 99},
                                           {"100", std::nullopt},
                                           {"0", std::nullopt},
                                           {"-2", std::nullopt},
                                           {"", std::nullopt},
                                           {"2.5", std::nullopt},
                                           {"3 people", std::nullopt},
                                           {"+", std::nullopt},
                                           {"99999999999999999999", std::nullopt}})
        EXPECT_EQ(parsePeople(QString::fromUtf8(c.text)), c.people) << c.text;
}

struct Fields : PaneWindow {
    AssistSplitField* people = nullptr;
    AssistShareSpecField* shares = nullptr;
    QLineEdit* result = nullptr;
    std::vector<bool> cycles;
    int escapes = 0;
    Fields() {
        // A refused count beeps and leaves a message just while the worksheet is shown; the Escape
        // test hides it again to check the silent case.
        sheet.sheet.setShown(true);
        auto* box = new QWidget;
        auto* layout = new QVBoxLayout(box);
        people = new AssistSplitField(
            sheet.sheet, focus, [this] { recorded.beep(); }, box);
        shares = new AssistShareSpecField(sheet.sheet, focus, box);
        result = new QLineEdit(box);
        layout->addWidget(people);
        layout->addWidget(shares);
        layout->addWidget(result);
        // Tab from the share field lands on this target.
        focus.calculationResult = result;
        // Records the direction of each request: false for Tab, true for Shift+Tab.
        QObject::connect(&focus, &AssistFocusTargets::cycleRequested,
                         [this](bool backwards) { cycles.push_back(backwards); });
        QObject::connect(&focus, &AssistFocusTargets::escapeRequested, [this] { ++escapes; });
        show(box);
        people->refresh();
    }
    // Replaces the whole text of `w`, which must be a QLineEdit because the cast is unchecked. An
    // empty `text` presses no key and just leaves the field cleared.
    void type(QWidget* w, const char* text) {
        w->setFocus();
        static_cast<QLineEdit*>(w)->clear();
        QTest::keyClicks(w, QString::fromUtf8(text));
    }
};

TEST(AssistSplitField, TypedCountsTakeEffectAtOnceOthersOnlyAtReturn) {
    Fields f;
    EXPECT_EQ(f.focus.splitField, f.people->field());
    f.type(f.people->field(), "3");
    EXPECT_EQ(f.sheet.sheet.people(), 3);
    f.type(f.people->field(), " 4 ");
    EXPECT_EQ(f.sheet.sheet.people(), 4);
    // Pasted at once (typed, it would pass through 10).
    f.people->field()->selectAll();
    // 100 is out of range, so until Return the text stays as it is, the worksheet keeps 4 and no
    // message appears.
    f.people->field()->insert("100");
    EXPECT_EQ(f.people->field()->text(), "100");
    EXPECT_EQ(f.sheet.sheet.people(), 4);
    EXPECT_FALSE(f.sheet.sheet.message());
    // Return refuses the text: one beep, the split message, and the field goes back to the
    // worksheet's 4.
    QTest::keyClick(f.people->field(), Qt::Key_Return);
    EXPECT_EQ(f.recorded.beeps, 1);
    EXPECT_EQ(f.sheet.sheet.message(), AssistCalculationWorksheet::kSplitMessage);
    EXPECT_EQ(f.people->field()->text(), "4");

    // An empty field differs from the count: refused too; a valid count
    // afterwards clears the message.
    f.type(f.people->field(), "");
    QTest::keyClick(f.people->field(), Qt::Key_Return);
    EXPECT_EQ(f.recorded.beeps, 2);
    f.type(f.people->field(), "2");
    EXPECT_FALSE(f.sheet.sheet.message());
    EXPECT_EQ(f.people->stepper()->value(), 2);
}

TEST(AssistSplitField, ArrowsStayWithinOneAndNinetyNine) {
    Fields f;
    f.people->field()->setFocus();
    QTest::keyClick(f.people->field(), Qt::Key_Down);
    EXPECT_EQ(f.sheet.sheet.people(), 1);
    // Set on the worksheet directly, while the field last stepped at 1. A step from that old 1
    // would give 2, so the 99 below shows where Up starts from.
    f.sheet.sheet.setPeople(99);
    QTest::keyClick(f.people->field(), Qt::Key_Up);
    EXPECT_EQ(f.sheet.sheet.people(), 99);
    EXPECT_EQ(f.people->field()->text(), "99");
    QTest::keyClick(f.people->field(), Qt::Key_Down);
    EXPECT_EQ(f.people->field()->text(), "98");
    EXPECT_EQ(f.people->stepper()->maximum(), 99);
    EXPECT_FALSE(f.people->stepper()->wrapping());
    EXPECT_EQ(f.people->stepper()->focusPolicy(), Qt::NoFocus);
    // The Down key left the count at 98, so this step brings it back to 99 through the stepper.
    f.people->stepper()->stepUp();
    EXPECT_EQ(f.sheet.sheet.people(), 99);
}

TEST(AssistSplitField, EscapeDropsTypingAndTheMessageAndTabFollowsTheRing) {
    Fields f;
    f.type(f.people->field(), "abc");
    QTest::keyClick(f.people->field(), Qt::Key_Return);
    ASSERT_TRUE(f.sheet.sheet.message());
    f.type(f.people->field(), "x");
    QTest::keyClick(f.people->field(), Qt::Key_Escape);
    EXPECT_EQ(f.people->field()->text(), "1");
    EXPECT_FALSE(f.sheet.sheet.message());
    EXPECT_EQ(f.escapes, 1);
    f.type(f.people->field(), "5");
    QTest::keyClick(f.people->field(), Qt::Key_Tab);
    // Qt reports Shift+Tab as its own key, Key_Backtab.
    QTest::keyClick(f.people->field(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(f.cycles, (std::vector<bool>{false, true}));
    EXPECT_EQ(f.sheet.sheet.people(), 5);

    // Committing while the pane is being hidden neither beeps nor says anything.
    f.sheet.sheet.setShown(false);
    f.type(f.people->field(), "0");
    QTest::keyClick(f.people->field(), Qt::Key_Return);
    // The one beep is still that of "abc" above.
    EXPECT_EQ(f.recorded.beeps, 1);
    EXPECT_FALSE(f.sheet.sheet.message());
}

TEST(AssistShareSpecField, SettledSpecsAtOnceAnyTextAtReturnTabToTheResult) {
    Fields f;
    EXPECT_EQ(f.shares->placeholderText(), "60% 40% or 2 1");
    // A lone 60% is one share and a spec needs two, so it is not settled and the worksheet keeps
    // its empty spec. The key that completes "60% 40%" settles it.
    f.type(f.shares, "60%");
    EXPECT_EQ(f.sheet.sheet.shareSpec(), "");
    QTest::keyClicks(f.shares, " 40%");
    EXPECT_EQ(f.sheet.sheet.shareSpec(), "60% 40%");
    // Percents mixed with a plain number never settle, yet Return hands the text over as it
    // stands.
    f.type(f.shares, "70% 20");
    QTest::keyClick(f.shares, Qt::Key_Return);
    EXPECT_EQ(f.sheet.sheet.shareSpec(), "70% 20");

    f.type(f.shares, "2 1");
    QTest::keyClick(f.shares, Qt::Key_Tab);
    EXPECT_TRUE(f.result->hasFocus());
    EXPECT_EQ(f.sheet.sheet.shareSpec(), "2 1");
    f.shares->setFocus();
    QTest::keyClick(f.shares, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(f.people->field()->hasFocus());

    // 50% is a single share, so the worksheet still holds "2 1" and Escape puts that back.
    f.type(f.shares, "50%");
    QTest::keyClick(f.shares, Qt::Key_Escape);
    EXPECT_EQ(f.shares->text(), "2 1");
    EXPECT_EQ(f.escapes, 1);
}

}  // namespace
}  // namespace tarnix::assist
