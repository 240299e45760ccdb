/*
 * Rows are built with the fixture helpers, passed through AssistCalculator::evaluate, and the
 * resulting totals, formulas, warnings, notes, checks and shares are compared with exact expected
 * values. Because whole lists of sentences are compared, wording, order and the absence of extra
 * messages are all part of what is pinned down. Several tests run a table of named cases, and the
 * name is printed when a case fails. One test looks at the calculation entry alone, since the
 * warnings depend on how it derives corrections and open ambiguities.
 */
#include <gtest/gtest.h>

#include "assist/calculation/assist_calculator.h"
#include "assist/calculation/calculation_fixture.h"

namespace tarnix::assist {
namespace {

using namespace testing;
using Calc = AssistCalculator;
using Category = AssistAmount::Category;
using Op = AssistCalculationEntry::Operation;
using Strings = std::vector<QString>;

// The defaults, one person and a blank spec, switch off both kinds of split, so tests that are not
// about shares get none. The fixed English locale keeps separators in the expected texts
// independent of the machine.
AssistCalculationResult eval(const std::vector<AssistCalculationEntry>& rows, int people = 1,
                             const QString& spec = {}) {
    return Calc::evaluate(rows, people, spec, kEn);
}

TEST(CalculatorTest, NothingTickedGivesAnEmptyResult) {
    auto a = rowOf(readAmount(u"A1"_qs, "10"), false);
    // Zero people becomes 1, and the weights are ignored without a warning, because evaluation
    // stops as soon as no line is ticked. Comparing the whole result shows that nothing else was
    // filled in.
    const auto r = eval({a}, 0, u"1 1"_qs);
    AssistCalculationResult empty;
    empty.people = 1;
    EXPECT_EQ(r, empty);
    EXPECT_EQ(eval({a}, 5).people, 5);
}

TEST(CalculatorTest, TotalsAndFormulasPerCurrency) {
    // The dollar rows are deliberately scattered among other currencies, to show that grouping
    // does not depend on neighbours. They give -5 + 12.5 - 2 = 5.5 from three lines; the unticked
    // 99 must not enter the sum or the count.
    auto s1 = rowOf(readAmount(u"A1"_qs, "5", u"$"_qs));
    s1.operation = Op::subtract;
    const std::vector rows{
        s1,
        rowOf(readAmount(u"A2"_qs, "12.5", u"EUR"_qs)),
        rowOf(readAmount(u"A3"_qs, "12.5", u"$"_qs)),
        typedRow(u"M1"_qs, "3"),
        rowOf(readAmount(u"A4"_qs, "-2", u"$"_qs)),
        rowOf(readAmount(u"A5"_qs, "99", u"$"_qs), false),
        rowOf(readAmount(u"A6"_qs, "1000", u"JPY"_qs)),
    };
    const auto r = eval(rows);
    ASSERT_EQ(r.lines.size(), 6u);
    EXPECT_EQ(r.totals, (std::vector<AssistCalculationResult::Total>{
                            {u"$"_qs, dec("5.5"), 2, 3},
                            {u"EUR"_qs, dec("12.5"), 2, 1},
                            {std::nullopt, dec("3"), 2, 1},
                            {u"JPY"_qs, dec("1000"), 2, 1},  // the line's two digits win
                        }));
    // A subtracted 5 and an added -2 both appear with a minus, the first attached to its number
    // and the second as an operator. Totals and formulas follow the order in which currencies
    // first appear.
    EXPECT_EQ(r.formulas, (Strings{u"−5.00 + 12.50 − 2.00 = $5.50"_qs, u"12.50 = 12.50 EUR"_qs,
                                   u"3.00 = 3.00"_qs, u"1,000.00 = 1,000.00 JPY"_qs}));
    EXPECT_EQ(r.warnings.front(),
              u"The ticked amounts are in $, EUR, no currency and JPY. Tarnix doesn't convert "
              u"currencies, so there is one total per currency."_qs);

    // With no fraction digits in the input the whole-unit currency shows none, unlike the
    // two-digit row above. The direct calls cover the limits: no inputs leaves the minimum, here
    // 0, and six digits are cut to 4.
    auto yen = readAmount(u"A7"_qs, "1000", u"JPY"_qs);
    yen.fractionDigits = 0;
    EXPECT_EQ(eval({rowOf(yen)}).totals.front().digits, 0);
    EXPECT_EQ(Calc::displayDigits(u"¥"_qs, std::vector<qint64>{}), 0);
    EXPECT_EQ(Calc::displayDigits(std::nullopt, std::vector<qint64>{6}), 4);
}

// A sum past the decimal's 38 digits is rounded: the result says so, and
// shares that could not add up to the total shown are not made.
TEST(CalculatorTest, ASumTooLongToHoldIsNotPassedOffAsExact) {
    const char* nines = "99999999999999999999999999999999999999";
    // Twice this number is 1999…98 with 39 digits, one more than fits. Dropping the last digit
    // rounds up through all the nines, which gives the 2 followed by 38 zeros in the expected
    // text.
    const std::vector rows{typedRow(u"M1"_qs, nines, u"$"_qs), typedRow(u"M2"_qs, nines, u"$"_qs)};
    const QString rounded =
        u"A total has more than 38 significant digits, so Tarnix rounded it: $"_qs +
        u"200,000,000,000,000,000,000,000,000,000,000,000,000.00 is not exact."_qs;
    // The three cases take the three ways through the end of evaluate: no split, an equal split
    // and a split by weight. Both splits must add their refusal after the rounding warning and
    // leave no shares or detail behind.
    const struct {
        int people;
        QString spec;
        Strings warnings;
    } cases[] = {
        {1, {}, {rounded}},
        {3, {}, {rounded, Calc::kTooLargeToSplit}},
        {1, u"1 1 1"_qs, {rounded, Calc::kTooLargeToSplit}},
    };
    for (const auto& c : cases) {
        const auto r = eval(rows, c.people, c.spec);
        EXPECT_EQ(r.warnings, c.warnings) << c.people << c.spec.toStdString();
        EXPECT_TRUE(r.shares.empty());
        EXPECT_FALSE(r.splitDetail);
    }
    // Sums that keep every digit warn of nothing.
    EXPECT_TRUE(eval({typedRow(u"M1"_qs, nines, u"$"_qs)}, 1).warnings.empty());
}

TEST(CalculatorTest, LinesThatSumUpOthers) {
    // One shared source id makes the rows neighbours in the same document. Rows built without it
    // come from another source and interrupt a run.
    const Uuid bill = Uuid::random();
    auto at = [&](const QString& id, const char* value, Category c = Category::charge) {
        return rowOf(readAmount(id, value, u"EUR"_qs, c, u"Fee"_qs, bill));
    };
    const QString summary =
        u"“Fee” (A9) looks like a total of other lines; ticking it with the "
        u"lines it adds up counts them twice."_qs;
    const QString above =
        u"A3 (“Fee”) equals A1 + A2 above it; if it is their subtotal or "
        u"summary, it is counted twice."_qs;
    // A run needs at least two lines before the one that repeats them, hence the quiet cases with
    // a single neighbour. In the case with a ticked total, 30 also equals 10 + 20, yet one warning
    // is expected because the category warning suppresses the run warning. In the last case the
    // unticked 60 equals 10 + 20 + 30, which confirms the selection and silences the match on 30.
    const struct {
        const char* name;
        std::vector<AssistCalculationEntry> rows;
        Strings warnings;
    } cases[] = {
        {"a total alone", {at(u"A9"_qs, "30", Category::total)}, {}},
        {"a total with another line",
         {at(u"A1"_qs, "10"), at(u"A2"_qs, "20"), at(u"A9"_qs, "30", Category::total)},
         {summary}},
        {"a run above", {at(u"A1"_qs, "10"), at(u"A2"_qs, "20"), at(u"A3"_qs, "30")}, {above}},
        {"a run below",
         {at(u"A3"_qs, "30"), at(u"A1"_qs, "10"), at(u"A2"_qs, "20")},
         {u"A3 (“Fee”) equals A1 + A2 below it; if it is their subtotal or summary, it is "
          u"counted twice."_qs}},
        {"a single neighbour never matches", {at(u"A1"_qs, "10"), at(u"A3"_qs, "10")}, {}},
        {"two lines apart", {at(u"A1"_qs, "10"), at(u"A3"_qs, "30")}, {}},
        {"another source breaks the run",
         {at(u"A1"_qs, "10"), rowOf(readAmount(u"A2"_qs, "20")), at(u"A3"_qs, "30")},
         {}},
        {"a stated total equal to the sum keeps quiet",
         {at(u"A1"_qs, "10"), at(u"A2"_qs, "20"), at(u"A3"_qs, "30"),
          rowOf(readAmount(u"A4"_qs, "60", u"EUR"_qs, Category::total, u"Total"_qs, bill), false)},
         {}},
    };
    for (const auto& c : cases) {
        auto r = eval(c.rows);
        EXPECT_EQ(r.warnings, c.warnings) << c.name;
    }
}

TEST(CalculatorTest, WhatSingleLinesMayBe) {
    const Uuid src = Uuid::random();
    auto paid = rowOf(readAmount(u"A3"_qs, "20", u"EUR"_qs, Category::payment, u"Paid"_qs));
    // The same payment is tried added and subtracted; just the added one raises the sum and draws
    // a warning.
    auto paidBack = paid;
    paidBack.id = u"A4"_qs;
    paidBack.operation = Op::subtract;
    auto unit = rowOf(
        readAmount(u"A5"_qs, "2", u"EUR"_qs, Category::unitPrice, u"Each"_qs, src, u"x"_qs, 7));
    auto lineTotal =
        rowOf(readAmount(u"A6"_qs, "6", u"EUR"_qs, Category::charge, u"Pens"_qs, src, u"x"_qs, 7));
    // The ambiguity belongs to the amount that was read, while the confirmation belongs to the
    // row. Confirming therefore hides the warning without touching what was read.
    auto unsure = readAmount(u"A7"_qs, "1.234", u"EUR"_qs);
    unsure.ambiguity = u"1.234 could be 1234"_qs;
    auto confirmed = rowOf(unsure);
    confirmed.id = u"A8"_qs;
    confirmed.confirmed = true;
    const struct {
        const char* name;
        std::vector<AssistCalculationEntry> rows;
        Strings warnings;
    } cases[] = {
        {"previous balance",
         {rowOf(readAmount(u"A1"_qs, "5", u"EUR"_qs, Category::previousBalance,
                           u"Brought forward"_qs))},
         {u"A1 is a previous balance (“Brought forward”). Leave it out if it has already been paid."_qs}},
        {"balance",
         {rowOf(readAmount(u"A2"_qs, "5", u"EUR"_qs, Category::balance, u"Balance"_qs))},
         {u"A2 is an account balance (“Balance”), not a charge; balances are not usually added up."_qs}},
        {"payment added",
         {paid},
         {u"A3 looks like a payment already made (“Paid”), but it is added."_qs}},
        {"payment subtracted", {paidBack}, {}},
        {"unit price alone", {unit}, {}},
        {"unit price with its line",
         {unit, lineTotal},
         {u"A5 is a unit price; the amount at the end of its line already includes it."_qs}},
        {"ambiguous",
         {rowOf(unsure)},
         {u"A7: 1.234 could be 1234 (select it and press Return to correct it)."_qs}},
        {"ambiguous but confirmed", {confirmed}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.rows).warnings, c.warnings) << c.name;
}

TEST(CalculatorTest, RecordsDeriveCorrectionsAndAmbiguity) {
    auto a = readAmount(u"A1"_qs, "96.4", u"EUR"_qs);
    a.ambiguity = u"unsure"_qs;
    auto row = rowOf(a);
    EXPECT_FALSE(row.isCorrected());
    EXPECT_EQ(row.unresolvedAmbiguity(), u"unsure"_qs);
    // The comparison is numeric, so a different number of written zeros is no correction.
    row.value = dec("96.40");  // the same number
    EXPECT_FALSE(row.isCorrected());
    // There are two ways to settle an ambiguity: confirming the reading, or correcting the row.
    // The confirmation is taken back before the currency changes, so that the second way is shown
    // on its own.
    row.confirmed = true;
    EXPECT_FALSE(row.unresolvedAmbiguity());
    row.confirmed = false;
    row.currency = u"$"_qs;
    EXPECT_TRUE(row.isCorrected());
    EXPECT_FALSE(row.unresolvedAmbiguity());

    // Supplying a currency where none was read counts as a correction too, even though the number
    // stays the same.
    auto noCurrency = readAmount(u"A2"_qs, "5", std::nullopt);
    auto given = rowOf(noCurrency);
    given.currency = u"EUR"_qs;
    EXPECT_TRUE(given.isCorrected());

    // A typed row has no reading to differ from, so it can be neither corrected nor ambiguous.
    auto typed = typedRow(u"M1"_qs, "5");
    EXPECT_FALSE(typed.isCorrected());
    EXPECT_FALSE(typed.unresolvedAmbiguity());
    // Equality has to include the assumed flag, or two results that differ just in that note would
    // compare as equal.
    auto assumed = typed;
    assumed.currencyAssumed = true;
    EXPECT_FALSE(assumed == typed);
}

TEST(CalculatorTest, Notes) {
    // Two rows share title and currency and must yield a single note.
    auto inferred =
        readAmount(u"A1"_qs, "5", u"EUR"_qs, Category::charge, u"Fee"_qs, Uuid(), u"bill.txt"_qs);
    inferred.currencyInferred = true;
    auto inferredToo = inferred;
    inferredToo.id = u"A2"_qs;
    auto bare = readAmount(u"A3"_qs, "5", std::nullopt, Category::charge, u"Fee"_qs, Uuid(),
                           u"note.txt"_qs);
    auto several = readAmount(u"A4"_qs, "5", std::nullopt, Category::charge, u"Fee"_qs, Uuid(),
                              u"mixed.txt"_qs);
    // Two or more currencies named by the document switch the wording from "doesn't name one" to
    // the list of those found.
    several.sourceCurrencies = {u"EUR"_qs, u"GBP"_qs, u"USD"_qs};
    auto assumed = typedRow(u"M1"_qs, "4", u"EUR"_qs);
    assumed.currencyAssumed = true;
    auto corrected = rowOf(readAmount(u"A5"_qs, "5"));
    corrected.value = dec("6");
    // The rows are mixed on purpose: notes come out grouped by kind, not in row order. M2 and M3
    // share one sentence, and M1 is missing from it because it was given a currency.
    const auto r = eval({rowOf(inferred), rowOf(inferredToo), rowOf(bare), rowOf(several), assumed,
                         typedRow(u"M2"_qs, "1"), typedRow(u"M3"_qs, "1"), corrected});
    EXPECT_EQ(
        r.notes,
        (Strings{
            u"Amounts in bill.txt without a currency sign were taken as EUR, the only "
            u"currency it mentions."_qs,
            u"M1: no currency typed; taken as EUR, the currency of the other ticked amounts."_qs,
            u"Amounts in note.txt without a currency sign have no currency, and it doesn't "
            u"name one."_qs,
            u"Amounts in mixed.txt without a currency sign have no currency: it names several "
            u"(EUR, GBP and USD), so none was assumed."_qs,
            u"Some amounts you entered have no currency."_qs,
            u"Corrected by you: A5."_qs,
        }));
}

TEST(CalculatorTest, ComparesWithStatedTotals) {
    const Uuid bill = Uuid::random();
    // Stated totals are left unticked, since a ticked one would be part of the sum and drop out of
    // the comparison. They share the bill's source id with the lines, without which they would be
    // ignored.
    auto stated = [&](const QString& id, const char* value,
                      std::optional<QString> currency = u"EUR"_qs) {
        return rowOf(
            readAmount(id, value, currency, Category::total, u"Total"_qs, bill, u"bill.txt"_qs, 9),
            false);
    };
    // The ticked lines add up to 30.50 EUR, the figure that the cases below match or miss.
    auto lines = [&] {
        return std::vector{
            rowOf(readAmount(u"A1"_qs, "10", u"EUR"_qs, Category::charge, u"Fee"_qs, bill)),
            rowOf(readAmount(u"A2"_qs, "20.5", u"EUR"_qs, Category::charge, u"Tax"_qs, bill))};
    };
    auto with = [&](std::initializer_list<AssistCalculationEntry> extra) {
        auto rows = lines();
        rows.insert(rows.end(), extra);
        return rows;
    };
    // Three fraction digits here against two in the total make the check print 30.500, the finer
    // of the two.
    auto unsure = stated(u"A8"_qs, "30.5");
    unsure.amount->ambiguity = u"unsure"_qs;
    unsure.fractionDigits = 3;
    // The matching total is listed second but reported first, as matches are moved ahead before
    // the cap of three applies. With five misses the first three are compared in row order, for
    // example 30.5 - 1 = 29.50, and the other two are merely counted. Totals in a currency that
    // was not calculated get a sentence of their own.
    const struct {
        const char* name;
        std::vector<AssistCalculationEntry> rows;
        Strings checks;
    } cases[] = {
        {"match",
         with({stated(u"A9"_qs, "30.5")}),
         {u"Matches “Total” on bill.txt, line 9 (30.50 EUR)."_qs}},
        {"differ",
         with({stated(u"A9"_qs, "31")}),
         {u"Differs from “Total” on bill.txt, line 9 (31.00 EUR) by 0.50 EUR."_qs}},
        {"match first, misread",
         with({stated(u"A7"_qs, "31"), unsure}),
         {u"Matches “Total” on bill.txt, line 9 (30.500 EUR). Its value may be misread; check it."_qs,
          u"Differs from “Total” on bill.txt, line 9 (31.00 EUR) by 0.50 EUR."_qs}},
        {"five candidates",
         with({stated(u"A5"_qs, "1"), stated(u"A6"_qs, "2"), stated(u"A7"_qs, "3"),
               stated(u"A8"_qs, "4"), stated(u"A9"_qs, "5")}),
         {u"Differs from “Total” on bill.txt, line 9 (1.00 EUR) by 29.50 EUR."_qs,
          u"Differs from “Total” on bill.txt, line 9 (2.00 EUR) by 28.50 EUR."_qs,
          u"Differs from “Total” on bill.txt, line 9 (3.00 EUR) by 27.50 EUR."_qs,
          u"2 more stated totals not compared."_qs}},
        {"other currency",
         with({stated(u"A8"_qs, "30", u"GBP"_qs), stated(u"A9"_qs, "30", std::nullopt)}),
         {u"“Total” on bill.txt, line 9 is in GBP and was not compared."_qs,
          u"“Total” on bill.txt, line 9 is in no stated currency and was not compared."_qs}},
        {"another source's total is not compared",
         with({rowOf(readAmount(u"A9"_qs, "30.5", u"EUR"_qs, Category::total), false)}),
         {}},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.rows).checks, c.checks) << c.name;
}

TEST(CalculatorTest, WhichSplitApplies) {
    const auto one = std::vector{typedRow(u"M1"_qs, "100", u"$"_qs)};
    const auto two =
        std::vector{typedRow(u"M1"_qs, "100", u"$"_qs), typedRow(u"M2"_qs, "5", u"EUR"_qs)};

    // A spec of white space counts as none, so the three people apply. 100 / 3 leaves a cent over,
    // which one person bears: 33.34 + 2 × 33.33 = 100.
    auto r = eval(one, 3, u"  \n"_qs);
    EXPECT_EQ(r.shares, (std::vector<AssistCalculationResult::Share>{{1, dec("33.34"), {}},
                                                                     {2, dec("33.33"), {}}}));
    EXPECT_FALSE(r.splitDetail);

    // Weights override the number of people: two weights give two shares although three people
    // were passed. The weights add up to 4, so 3/4 of 100 is 75 and 1/4 is 25.
    r = eval(one, 3, u" 3 1 \n"_qs);
    EXPECT_EQ(r.shares.size(), 2u);
    EXPECT_EQ(r.splitDetail,
              u"Split by weight 3 : 1 of $100.00: $75.00 (×3) + $25.00 (×1) = $100.00"_qs);

    // With two currencies an equal split is skipped without a warning of its own, whereas weights
    // that were asked for explicitly are answered with a reason, placed after the currency
    // warning.
    r = eval(two, 3);
    EXPECT_TRUE(r.shares.empty());
    EXPECT_EQ(r.warnings.size(), 1u);  // the currency mix only

    r = eval(two, 1, u"1 1"_qs);
    EXPECT_EQ(r.warnings.back(),
              u"A percent or weight split needs one currency total, so no shares are shown."_qs);
}

}  // namespace
}  // namespace tarnix::assist
