/*
 * Exercises a calculation worksheet through its public calls, after a fixture has read rows from
 * short source texts. Rows read from a source get ids beginning with A and typed rows ids
 * beginning with M. Edits raise a version number, which the tests compare before and after, and
 * the ticked rows feed the result, the copied text and the list of source revisions. The tests
 * cover corrections, placeholders, matching a stated total and reset; sync has to run before the
 * read rows can be edited.
 */
#include <gtest/gtest.h>

#include "assist/calculation/worksheet_fixture.h"

namespace tarnix::assist {
namespace {

using namespace testing;
using Op = AssistCalculationEntry::Operation;
using Outcome = AssistCalculationWorksheet::MatchOutcome;

TEST(WorksheetEditingTest, WhichOperationsRaiseTheVersion) {
    WorksheetFixture f;
    f.sources = {textSource(u"bill"_qs, u"Fee 5.00 EUR\nTip 1.00 EUR"_qs)};
    ASSERT_TRUE(f.sync());
    auto& s = f.sheet;
    // The cases run in order on one worksheet and each starts from what the one before left, so
    // moving a line can change the numbers below it. Some calls raise the version even when
    // nothing differs, such as clearing ticks twice, while a repeated head count or share spec
    // does not. A second placeholder raises it by 2, as much as discarding one and adding one.
    const struct {
        const char* name;
        std::function<void()> run;
        int raises;
    } cases[] = {
        {"select", [&] { s.select(u"A1"_qs); }, 0},
        {"tick", [&] { s.toggleIncluded(u"A1"_qs); }, 1},
        {"tick an unknown row", [&] { s.toggleIncluded(u"A9"_qs); }, 0},
        {"the same operation again", [&] { s.setOperation(u"A1"_qs, Op::add); }, 1},
        {"clear ticks", [&] { s.clearTicks(); }, 1},
        {"clear ticks again", [&] { s.clearTicks(); }, 1},
        {"remove a read row", [&] { s.removeManual(u"A1"_qs); }, 0},
        {"revert an untouched row", [&] { s.revert(u"A1"_qs); }, 1},
        {"people 0", [&] { s.setPeople(0); }, 0},
        {"people 250", [&] { s.setPeople(250); }, 1},
        {"people 250 again", [&] { s.setPeople(250); }, 0},
        {"share spec", [&] { s.setShareSpec(u"  2 1\n"_qs); }, 1},
        {"the same share spec", [&] { s.setShareSpec(u"2 1"_qs); }, 0},
        {"a placeholder", [&] { s.addPlaceholder(); }, 1},
        {"a placeholder over a placeholder", [&] { s.addPlaceholder(); }, 2},
        {"revert a typed row", [&] { s.revert(*s.placeholderID()); }, 1},
        {"discard the placeholder", [&] { s.discardPlaceholder(); }, 1},
        {"discard without a placeholder", [&] { s.discardPlaceholder(); }, 0},
        {"a refused correction", [&] { s.correct(u"A1"_qs, u"abc"_qs); }, 0},
    };
    for (const auto& c : cases) {
        // Just the difference is compared, because the version carries on from case to case.
        const int before = s.version();
        c.run();
        EXPECT_EQ(s.version() - before, c.raises) << c.name;
    }
    // 250 was stored as 99, which is why asking for 250 again raised nothing. The share spec was
    // stored without the blanks around it, so "2 1" counted as the same.
    EXPECT_EQ(s.people(), 99);
    EXPECT_EQ(s.shareSpec(), u"2 1"_qs);
    // Removing the read row A1 had no effect, and no placeholder is left behind.
    EXPECT_EQ(f.ids(), (QStringList{u"A1"_qs, u"A2"_qs}));
}

TEST(WorksheetEditingTest, CorrectingReadAndTypedRows) {
    WorksheetFixture f;
    f.sources = {textSource(u"bill"_qs, u"Fee 96.40 EUR"_qs)};
    ASSERT_TRUE(f.sync());
    auto& s = f.sheet;

    // correct returns the text of a refusal, or nothing when the amount was taken.
    EXPECT_EQ(s.correct(u"A1"_qs, u"abc"_qs),
              u"“abc” isn't an amount. Type a number such as 96.40."_qs);
    // A bare number replaces the amount alone: label and currency stay as read, while the row
    // becomes ticked and confirmed. The digits after the point are counted as typed, so 90.5 has
    // one.
    EXPECT_FALSE(s.correct(u"A1"_qs, u"90.5"_qs));
    const auto& fee = f.row(u"A1"_qs);
    EXPECT_EQ(fee.label, u"Fee"_qs);
    EXPECT_EQ(fee.currency, u"EUR"_qs);
    EXPECT_EQ(fee.value, dec("90.5"));
    EXPECT_EQ(fee.fractionDigits, 1);
    EXPECT_TRUE(fee.confirmed && fee.included && fee.isCorrected());
    // Reverting restores the amount that was read and takes back the confirmation, but the row
    // stays ticked.
    s.revert(u"A1"_qs);
    EXPECT_EQ(f.row(u"A1"_qs).value, dec("96.4"));
    EXPECT_FALSE(f.row(u"A1"_qs).confirmed);
    EXPECT_TRUE(f.row(u"A1"_qs).included);

    // The placeholder takes the one currency of the other ticked rows.
    const QString m1 = s.addPlaceholder();
    EXPECT_EQ(m1, u"M1"_qs);
    EXPECT_EQ(s.editRequest(), m1);
    EXPECT_EQ(s.selectedID(), m1);
    // The placeholder has its own refusal text, which asks for a label as well as an amount.
    EXPECT_EQ(s.correct(m1, u"no number"_qs),
              u"Type a label and an amount, for example “Gas 45.20”."_qs);
    // An amount too long to add is refused for that, for typed and read rows.
    for (const QString& id : {m1, u"A1"_qs})
        EXPECT_EQ(s.correct(id, u"Escrow 9999999999999999999999999999999999999.99"_qs),
                  u"“Escrow 9999999999999999999999999999999999999.99” has more than 38 "
                  u"significant digits, too many for Tarnix to add exactly. Type a shorter "
                  u"amount."_qs);
    // Refused texts leave the row a placeholder; the first accepted one makes it an ordinary typed
    // row.
    EXPECT_EQ(s.placeholderID(), m1);
    EXPECT_FALSE(s.correct(m1, u"Gas 45.20"_qs));
    EXPECT_FALSE(s.placeholderID());
    const auto& gas = f.row(m1);
    EXPECT_EQ(gas.label, u"Gas"_qs);
    EXPECT_EQ(gas.value, dec("45.2"));
    EXPECT_EQ(gas.currency, u"EUR"_qs);
    EXPECT_TRUE(gas.currencyAssumed && gas.included);

    // A typed row that is not the placeholder never assumes a currency; a
    // typed currency clears the assumption.
    EXPECT_FALSE(s.correct(m1, u"Gas 50 $"_qs));
    EXPECT_EQ(f.row(m1).currency, u"$"_qs);
    EXPECT_FALSE(f.row(m1).currencyAssumed);
    const QString m2 = s.addPlaceholder();
    s.toggleIncluded(m1);  // now only EUR is ticked besides it… and M1 is off
    // Drops M2 and the request to edit it; M1 stays, now unticked.
    s.discardPlaceholder();
    EXPECT_FALSE(s.editRequest());
    EXPECT_EQ(f.ids(), (QStringList{u"A1"_qs, m1}));
    // The new row is M3: the number of the discarded M2 is not used again.
    const QString m3 = s.addPlaceholder();
    EXPECT_EQ(m3, u"M3"_qs);
    s.toggleIncluded(m3);  // ticked, still without a value
    s.toggleIncluded(m3);
    // The text names no currency, so M1 keeps the dollar it was given before, although M3 is now
    // the placeholder.
    EXPECT_FALSE(s.correct(m1, u"Bread 3.00"_qs));
    EXPECT_EQ(f.row(m1).currency, u"$"_qs);  // kept, not assumed
    (void)m2;
}

// Rows of one source read from `text`, and the worksheet's match of them.
struct Match {
    Outcome outcome;
    // Label and value of each ticked row, in worksheet order, such as "Coffee 10".
    QStringList ticked;
};
// Each call reads its text into a new fixture, so no ticks or ids carry over between cases. The
// sync is checked with EXPECT_TRUE because ASSERT_TRUE cannot be used in a function that returns a
// value.
Match match(const QString& text) {
    WorksheetFixture f;
    f.sources = {textSource(u"bill"_qs, text)};
    EXPECT_TRUE(f.sync());
    // Matching sets the ticks itself, so it has to run before the entries are looked at.
    Match m{f.sheet.matchStatedTotal(), {}};
    for (const auto& e : f.sheet.entries())
        if (e.included) m.ticked << e.label + u' ' + QString::fromStdString(e.value.toString());
    return m;
}

TEST(WorksheetEditingTest, MatchingAStatedTotal) {
    {
        const auto m =
            match(u"Coffee 10.00 EUR\nCake 20.00 EUR\nTea 30.00 EUR\nTotal 30.00 EUR"_qs);
        // Tea alone is also 30, but the expected match is the run of two rows, 10 + 20.
        EXPECT_EQ(m.outcome.kind, Outcome::Kind::matched);
        EXPECT_EQ(m.outcome.count, 2);
        EXPECT_EQ(m.outcome.total->value, dec("30"));
        EXPECT_EQ(m.ticked, (QStringList{u"Coffee 10"_qs, u"Cake 20"_qs}));
    }
    {
        const auto m = match(
            u"Coffee 5.00 EUR\nCake 25.00 EUR\nTea 10.00 EUR\nJuice 20.00 EUR\nTotal 30.00 EUR"_qs);
        // Two runs add up to 30, 5 + 25 and 10 + 20; the one nearer to the total is ticked.
        EXPECT_EQ(m.ticked, (QStringList{u"Tea 10"_qs, u"Juice 20"_qs}));
    }
    {
        // The total that is due is tried first, though it stands above.
        const auto m = match(
            u"Coffee 10.00 EUR\nCake 20.00 EUR\nAmount due 30.00 EUR\nTea 5.00 EUR\nTotal 35.00 EUR"_qs);
        // The 35.00 total could be matched too, by 10 + 20 + 5, so the 30 here shows which total
        // was tried first.
        EXPECT_EQ(m.outcome.total->value, dec("30"));
        EXPECT_EQ(m.ticked, (QStringList{u"Coffee 10"_qs, u"Cake 20"_qs}));
    }
    {
        // A discount is subtracted in the running sums.
        const auto m = match(u"Coffee 10.00 EUR\nDiscount 2.00 EUR\nTotal 8.00 EUR"_qs);
        EXPECT_EQ(m.ticked, (QStringList{u"Coffee 10"_qs, u"Discount 2"_qs}));
    }
    {
        // The seventh stated total (the top one, taken last) is never examined.
        QString text = u"Total 3.00 EUR\nCoffee 1.00 EUR\nCake 2.00 EUR\n"_qs;
        for (int i = 0; i < 6; ++i) text += u"Total 99.00 EUR\n"_qs;
        const auto m = match(text);
        // The outcome carries the number of totals found, all seven, including the one that was
        // not examined.
        EXPECT_EQ(m.outcome, Outcome::noMatch(7));
        EXPECT_TRUE(m.ticked.isEmpty());
    }
    EXPECT_EQ(match(u"Coffee 1.00 EUR\nCake 2.00 EUR\nTotal 4.00 EUR"_qs).outcome,
              Outcome::noMatch(1));
    // The amounts agree, but a row in euros cannot make up a total in dollars.
    EXPECT_EQ(match(u"Coffee 1.00 EUR\nTotal 1.00 $"_qs).outcome, Outcome::noMatch(1));
    EXPECT_EQ(match(u"Coffee 1.00 EUR\nCake 2.00 EUR"_qs).outcome, Outcome::noStatedTotal());
}

TEST(WorksheetEditingTest, ResultCopyAndRevisions) {
    WorksheetFixture f;
    f.sources = {textSource(u"bill"_qs, u"Period: 01.03.2024 – 31.03.2024\nFee 5.00 EUR"_qs),
                 textSource(u"receipt"_qs, u"Period: April\nTip 1.00 EUR"_qs)};
    // Set before the sync, so that the worksheet reads the source at revision 4.
    f.sources[1].revision = 4;
    ASSERT_TRUE(f.sync());
    auto& s = f.sheet;
    // With nothing ticked there is no text to copy and no source counts as used.
    EXPECT_FALSE(s.copyText());
    EXPECT_TRUE(s.inputRevisions().empty());
    s.toggleIncluded(u"A1"_qs);
    // Comparing addresses shows that a second call returns the same stored result while the
    // version has not changed.
    const AssistCalculationResult* first = &s.result();
    EXPECT_EQ(first, &s.result());  // cached for the version
    // The receipt has no ticked row yet, so neither its tip nor its period appears.
    EXPECT_EQ(s.copyText(),
              u"Total: 5.00 EUR\n"
              u"Period stated: 01.03.2024 – 31.03.2024 (bill, line 1)\n"
              u"\n"
              u"+ Fee: 5.00 EUR (bill, line 2)\n"
              u"\n"
              u"= 5.00 = 5.00 EUR\n"
              u"\n"
              u"Calculated by Tarnix from amounts you chose; not generated by AI."_qs);
    // The tick raises the version, so the result is worked out anew: 5 + 1 = 6.
    s.toggleIncluded(u"A2"_qs);
    EXPECT_EQ(s.result().totals.front().value, dec("6"));
    const auto revisions = s.inputRevisions();
    EXPECT_EQ(revisions.size(), 2u);
    // Revisions are looked up by source id, and the receipt is listed now that one of its rows is
    // ticked.
    EXPECT_EQ(revisions.at(f.sources[1].id), 4);
}

TEST(WorksheetEditingTest, ResetKeepsTheCounters) {
    WorksheetFixture f;
    f.sources = {textSource(u"bill"_qs, u"Fee 5.00 EUR"_qs)};
    ASSERT_TRUE(f.sync());
    auto& s = f.sheet;
    // The second call replaces the first placeholder, M1, with M2, so the next number due is M3.
    s.addPlaceholder();
    s.addPlaceholder();
    s.setPeople(3);
    s.setShareSpec(u"1 1"_qs);
    s.setShown(true);
    s.setMessage(AssistCalculationWorksheet::kSplitMessage);
    // Taken after all the edits, because reset must raise the version by exactly one however much
    // it clears.
    const int version = s.version();
    s.reset();
    EXPECT_EQ(s.version(), version + 1);
    EXPECT_TRUE(s.entries().empty());
    EXPECT_EQ(s.people(), 1);
    EXPECT_TRUE(s.shareSpec().isEmpty());
    EXPECT_FALSE(s.message() || s.placeholderID() || s.selectedID() || s.editRequest());
    EXPECT_FALSE(s.isShown());
    // Numbering goes on across a reset, for typed and for read rows: the same fee comes back as
    // A2, not A1. An id from before the reset therefore does not name a new row.
    EXPECT_EQ(s.addPlaceholder(), u"M3"_qs);
    ASSERT_TRUE(f.sync());
    // The read row stands before the typed one although it was added later.
    EXPECT_EQ(f.ids(), (QStringList{u"A2"_qs, u"M3"_qs}));

    // clearSplitMessage takes away the split message alone and leaves any other text in place.
    s.setMessage(u"other"_qs);
    s.clearSplitMessage();
    EXPECT_EQ(s.message(), u"other"_qs);
    s.setMessage(AssistCalculationWorksheet::kSplitMessage);
    s.clearSplitMessage();
    EXPECT_FALSE(s.message());
    EXPECT_EQ(AssistCalculationWorksheet::kSplitMessage,
              u"Split needs a whole number of people from 1 to 99."_qs);
}

}  // namespace
}  // namespace tarnix::assist
