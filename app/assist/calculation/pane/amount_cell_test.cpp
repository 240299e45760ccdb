/*
 * Checks the row's texts, digits, value shortening and layout through the free functions, without
 * painting or a table. The text test runs one table of entries through amountCellContent, each
 * entry built to reach a different branch, and the two layout tests measure rectangles from
 * amountCellGeometry. Only the shortening test starts the application, because it needs font
 * metrics.
 */
#include "assist/calculation/pane/amount_cell.h"

#include <gtest/gtest.h>

#include "assist/calculation/calculation_fixture.h"
#include "testing/panel_test_app.h"

namespace tarnix::assist {
namespace {

using namespace testing;
using Category = AssistAmount::Category;

TEST(AmountCell, DetailToolTipOpacityAndSpokenLabel) {
    AssistAmount tax = readAmount("A2", "4.00", u"EUR"_qs, Category::tax, u"VAT"_qs);
    AssistAmount inferred = readAmount("A3", "12.00", u"EUR"_qs);
    // Set by hand to reach the note about the currency, which the other readings must not show.
    inferred.currencyInferred = true;
    AssistAmount doubtful = readAmount("A4", "1.234", u"EUR"_qs);
    doubtful.ambiguity = u"1.234 may be 1,234"_qs;

    AssistCalculationEntry corrected = rowOf(inferred);
    // The value 13.00 differs from the 12.00 that was read, which makes this entry a corrected
    // one. It also carries an inferred currency and an ambiguity, so the case proves that a
    // correction silences both.
    corrected.id = "A5";
    corrected.amount->ambiguity = u"unclear"_qs;
    corrected.value = dec("13.00");
    // Keeps the ambiguity of A4 and adds the confirmation: the tool tip has to return to the
    // written text and the spoken warning has to go.
    AssistCalculationEntry confirmed = rowOf(doubtful);
    confirmed.confirmed = true;
    AssistCalculationEntry unticked = rowOf(readAmount("A6", "2.00"), false);
    AssistCalculationEntry subtracted = rowOf(readAmount("A7", "2.00"));
    subtracted.operation = AssistCalculationEntry::Operation::subtract;
    AssistCalculationEntry typed = typedRow("M1", "5.00", u"EUR"_qs);

    // The place is taken from a reading rather than spelled out, so the expected texts follow
    // whatever location() gives for the fixture's amounts.
    const QString place = readAmount("A1", "1").location();
    // spokenEnd is matched against the end of the spoken label only, so a case can name just the
    // part it is about. The detail and the tool tip have to match in full.
    struct Case {
        const char* name;
        AssistCalculationEntry entry;
        QString detail;
        QString toolTip;
        QString spokenEnd;
    };
    const std::vector<Case> cases = {
        {"manual", typed, "M1 · entered by you", "Entered by you", "entered by you, ticked, added"},
        {"charge", rowOf(readAmount("A1", "3.00")), "A1 · " + place, "As written: 3.00",
         place + ", ticked, added"},
        {"tax", rowOf(tax), "A2 · " + place + " · tax", "As written: 4.00", "ticked, added"},
        {"currency from the document", rowOf(inferred),
         "A3 · " + place + " · currency from the document", "As written: 12.00", "ticked, added"},
        {"ambiguous", rowOf(doubtful), "A4 · " + place + " · \u26A0 check the value",
         "1.234 may be 1,234", "ticked, added, value may be misread"},
        {"corrected: no warning, no inferred currency", corrected,
         "A5 · " + place + " · corrected from \u201C12.00\u201D", "As written: 12.00",
         "ticked, added, corrected by you"},
        {"confirmed", confirmed, "A4 · " + place + " · checked by you", "As written: 1.234",
         "ticked, added"},
        {"unticked", unticked, "A6 · " + place, "As written: 2.00", "not counted"},
        {"subtracted", subtracted, "A7 · " + place, "As written: 2.00", "ticked, subtracted"},
    };
    for (const Case& c : cases) {
        // Two digits are passed for each case, which leaves the choice of digits to the
        // DisplayDigits test.
        const AmountCellContent cell = amountCellContent(c.entry, 2, kEn);
        EXPECT_EQ(cell.detail, c.detail) << c.name;
        EXPECT_EQ(cell.valueToolTip, c.toolTip) << c.name;
        EXPECT_TRUE(cell.accessibleLabel.endsWith(c.spokenEnd))
            << c.name << ": " << cell.accessibleLabel.toStdString();
        // Together with the ending checked above, this pins the order of the spoken label: id,
        // label and value first, then place and state.
        EXPECT_TRUE(
            cell.accessibleLabel.startsWith(c.entry.id + ", " + c.entry.label + ", " + cell.value))
            << c.name;
        EXPECT_EQ(cell.opacity, c.entry.included ? 1.0 : 0.75) << c.name;
        EXPECT_EQ(cell.checkboxLabel, "Count " + c.entry.label) << c.name;
    }
    // The sign is U+2212, not the hyphen of the keyboard. The button's label names the present
    // state first and then what a press does.
    const AmountCellContent minus = amountCellContent(subtracted, 2, kEn);
    EXPECT_EQ(minus.operationTitle, QStringLiteral("\u2212"));
    EXPECT_EQ(minus.operationLabel, "Subtracted; press to add");
    EXPECT_EQ(amountCellContent(typed, 2, kEn).operationLabel, "Added; press to subtract");
}

TEST(AmountCell, DisplayDigits) {
    struct Case {
        std::optional<QString> currency;
        qint64 fractionDigits;
        int digits;
    };
    // The rows cover, in order, the floor of a two-digit currency, a whole-unit currency, no
    // currency at all, a value between floor and ceiling, and the cut from 7 down to 4.
    for (const Case& c : std::vector<Case>{{u"EUR"_qs, 0, 2},
                                           {u"JPY"_qs, 0, 0},
                                           {std::nullopt, 0, 2},
                                           {u"EUR"_qs, 3, 3},
                                           {u"EUR"_qs, 7, 4}}) {
        AssistCalculationEntry e = typedRow("M1", "1", c.currency);
        e.fractionDigits = c.fractionDigits;
        EXPECT_EQ(amountDisplayDigits(e), c.digits) << c.fractionDigits;
    }
}

// A value too wide for its place keeps both ends and shows that its middle
// gave way; one that fits is drawn whole.
TEST(AmountCell, ALongValueGivesWayInTheMiddleVisibly) {
    panel::panelTestApp();  // fonts need the application
    // The value's width is 130 for any row, so the 400 here does not affect which values fit.
    const int width = amountCellGeometry(QRect(0, 0, 400, 34)).value.width();
    const struct {
        QString value;
        bool whole;
    } cases[] = {
        {u"€12.50"_qs, true},
        {u"1,234.50 EUR"_qs, true},
        {u"99,999,999,999,999,999,999,999,999,999,999,999.99 EUR"_qs, false},
        {u"−1,000,000,000,000,000,000,000,000,000,000,000.00 EUR"_qs, false},
    };
    for (const auto& c : cases) {
        const QString shown = amountShownValue(c.value, width);
        if (c.whole) {
            EXPECT_EQ(shown, c.value);
            continue;
        }
        // The ellipsis must be present, or the remaining digits would read as a smaller amount.
        EXPECT_TRUE(shown.contains(u'…')) << shown.toStdString();
        EXPECT_EQ(shown.front(), c.value.front()) << "its first digit or sign stays";
        EXPECT_TRUE(shown.endsWith(u" EUR"_qs)) << "and its currency";
    }
}

TEST(AmountCell, LongLabelsGiveWayBeforeTheValue) {
    // At 240 wide the value covers x 98 to 227 and the text starts at 60, so the label ends at 91
    // and has given up its space while the value keeps its 130.
    const AmountCellGeometry g = amountCellGeometry(QRect(0, 0, 240, 34));
    EXPECT_EQ(g.value.width(), 130);
    EXPECT_LE(g.label.right(), g.value.left());
    EXPECT_LT(g.checkbox.right(), g.operation.left());
    EXPECT_EQ(g.operation.size(), QSize(22, 20));
}

}  // namespace
}  // namespace tarnix::assist
