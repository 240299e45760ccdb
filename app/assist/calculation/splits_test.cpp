/*
 * Pins the exact arithmetic of splitting a total, from reading the share text through allocating
 * by parts and splitting equally to writing the shares and their explanation into a result. The
 * calculator functions are called without an object, so each table row stands alone. The shares
 * must add up to the total rounded to its minor unit, with left-over units going to the first
 * shares that may take one. Where 38 digits cannot hold the minor units, the expected answer is no
 * shares at all.
 */
#include <gtest/gtest.h>

#include "assist/calculation/assist_calculator.h"
#include "assist/calculation/calculation_fixture.h"

namespace tarnix::assist {
namespace {

using namespace testing;

using numeric::Decimal;
using Calc = AssistCalculator;
using Share = AssistCalculationResult::Share;

// The largest whole number of 38 digits. With 0 digits it still fits as minor units; with 2 digits
// it is scaled by 100, passes the limit and gives no shares.
constexpr const char* k38Nines = "99999999999999999999999999999999999999";

std::vector<Decimal> ds(std::initializer_list<const char*> texts) {
    std::vector<Decimal> out;
    for (const char* t : texts) out.push_back(dec(t));
    return out;
}

TEST(SplitsTest, ShareSpecs) {
    // The calculator keeps these texts local to its own source file, so they are repeated here and
    // must be changed together with it.
    const QString mixMessage = u"Use only percents (60% 40%) or only weights (2 1), not a mix."_qs;
    const QString weightMessage =
        u"Weights must be positive whole numbers (or use percents that add up to 100)."_qs;
    // The blank after the last number adds no share, because empty pieces are dropped. The two
    // strings therefore hold exactly 100 and 99 shares, one on each side of the limit.
    QString hundred;
    for (int i = 0; i < 100; ++i) hundred += u"1 "_qs;
    QString ninetyNine;
    for (int i = 0; i < 99; ++i) ninetyNine += u"1 "_qs;
    // Parsing checks the form of each share but not that percents add up to 100; applyShareSpec
    // does that later. A blank before a percent sign joins the number, so "60 % 40 %" is two
    // shares, not four. Weights take digits alone, which is why "+1" is refused, and the twenty
    // nines are refused at the nineteenth digit, before the 64-bit weight could overflow.
    const struct {
        QString spec;
        Calc::ShareParse parse;
    } cases[] = {
        {u"60 % 40 %"_qs, Calc::Percents{ds({"60", "40"})}},
        {u"60%,40%"_qs, Calc::Percents{ds({"60", "40"})}},
        {u"60%/40%"_qs, Calc::Percents{ds({"60", "40"})}},
        {u"60%;40%"_qs, Calc::Percents{ds({"60", "40"})}},
        {u"60%:40%"_qs, Calc::Percents{ds({"60", "40"})}},
        {u"60%|40%"_qs, Calc::Percents{ds({"60", "40"})}},
        {u"0% 100%"_qs, Calc::Percents{ds({"0", "100"})}},
        {u"33.3% 33.3% 33.4%"_qs, Calc::Percents{ds({"33.3", "33.3", "33.4"})}},
        {u"60% 40"_qs, Calc::Invalid{mixMessage}},
        {u"50"_qs, Calc::Invalid{u"A split needs at least two shares."_qs}},
        {u""_qs, Calc::Invalid{u"A split needs at least two shares."_qs}},
        {hundred, Calc::Invalid{u"A split can have at most 99 shares."_qs}},
        {u"2 0"_qs, Calc::Invalid{weightMessage}},
        {u"1.5 1"_qs, Calc::Invalid{weightMessage}},
        {u"-1 2"_qs, Calc::Invalid{weightMessage}},
        {u"+1 2"_qs, Calc::Invalid{weightMessage}},
        {u"99999999999999999999 1"_qs, Calc::Invalid{weightMessage}},
        {u"abc% 10%"_qs, Calc::Invalid{u"“abc%” is not a percent."_qs}},
        {u"60abc% 40%"_qs, Calc::Invalid{u"“60abc%” is not a percent."_qs}},
        {u"-10% 110%"_qs, Calc::Invalid{u"“-10%” is not a percent."_qs}},
        {u"% 100%"_qs, Calc::Invalid{u"“%” is not a percent."_qs}},
        {u"2 1"_qs, Calc::Weights{{2, 1}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Calc::parseShareSpec(c.spec), c.parse) << c.spec.toStdString();
    EXPECT_TRUE(std::holds_alternative<Calc::Weights>(Calc::parseShareSpec(ninetyNine)));

    // Blank text counts as settled although parseShareSpec refuses it as too few shares; this is
    // how a spec can be emptied.
    EXPECT_TRUE(Calc::shareSpecIsSettled(u""_qs));
    EXPECT_TRUE(Calc::shareSpecIsSettled(u"  \n"_qs));
    EXPECT_TRUE(Calc::shareSpecIsSettled(u"2 1"_qs));
    EXPECT_FALSE(Calc::shareSpecIsSettled(u"2 x"_qs));
}

TEST(SplitsTest, AllocateKeepsEveryMinorUnit) {
    // 10 in three equal parts is 1000 units: each base is 333, 999 are given, and the one left
    // goes to the first share, 3.34. The total is rounded to units first, so 10.005 becomes 1001
    // units and splits into 501 and 500. Negative totals are divided by size and get their sign
    // back at the end.
    const struct {
        const char* total;
        std::vector<Decimal> parts;
        int digits;
        std::vector<Decimal> shares;
        // True when units were left over and handed out. It stays false when a unit given too many
        // is taken back, as with the 38 nines.
        bool remainder;
    } cases[] = {
        {"10", ds({"1", "1", "1"}), 2, ds({"3.34", "3.33", "3.33"}), true},
        {"-10", ds({"1", "1", "1"}), 2, ds({"-3.34", "-3.33", "-3.33"}), true},
        {"10", ds({"1", "1", "1"}), 0, ds({"4", "3", "3"}), true},
        {"0", ds({"1", "1", "1"}), 2, ds({"0", "0", "0"}), false},
        {"100", ds({"60", "40"}), 2, ds({"60", "40"}), false},
        {"10.005", ds({"1", "1"}), 2, ds({"5.01", "5"}), true},
        // A share whose part is 0 never takes a left-over unit.
        {"10.01", ds({"0", "50", "50"}), 2, ds({"0", "5.01", "5"}), true},
        {"0.03", ds({"0", "1", "1", "0", "1"}), 2, ds({"0", "0.01", "0.01", "0", "0.01"}), false},
        {"0.05", ds({"1", "0", "1"}), 2, ds({"0.03", "0", "0.02"}), true},
        {"10", {}, 2, {}, false},
        {"10", ds({"0", "0"}), 2, {}, false},
        // Halves of 38 nines: each quotient rounds up at 38 digits; the unit
        // given too many comes back from the last share.
        {k38Nines, ds({"1", "1"}), 0,
         ds({"50000000000000000000000000000000000000", "49999999999999999999999999999999999999"}),
         false},
        // Minor units past 38 digits could not be told apart: no shares.
        {k38Nines, ds({"1", "1"}), 2, {}, false},
    };
    for (const auto& c : cases) {
        const auto a = Calc::allocate(dec(c.total), c.parts, c.digits);
        EXPECT_EQ(a.shares, c.shares) << c.total;
        EXPECT_EQ(a.remainder, c.remainder) << c.total;
    }
}

TEST(SplitsTest, EqualSplits) {
    // split groups equal amounts as a count and a value, the larger amount first. 100 among 3 is
    // 10000 units with base 3333 and one left, so one person pays 33.34 and two pay 33.33; an even
    // split gives one group. Fewer than two people give no groups.
    const struct {
        const char* total;
        int people;
        int digits;
        std::vector<Share> shares;
    } cases[] = {
        {"100", 3, 2, {{1, dec("33.34"), {}}, {2, dec("33.33"), {}}}},
        {"90", 3, 2, {{3, dec("30"), {}}}},
        {"-100", 3, 2, {{1, dec("-33.34"), {}}, {2, dec("-33.33"), {}}}},
        {"0", 4, 2, {{4, dec("0"), {}}}},
        {"1000", 3, 0, {{1, dec("334"), {}}, {2, dec("333"), {}}}},
        {"100", 1, 2, {}},
        {"0.01", 3, 2, {{1, dec("0.01"), {}}, {2, dec("0"), {}}}},
        // The quotient rounds up at 38 digits; the shares still add up.
        {k38Nines,
         2,
         0,
         {{1, dec("50000000000000000000000000000000000000"), {}},
          {1, dec("49999999999999999999999999999999999999"), {}}}},
        {k38Nines, 3, 2, {}},
        {"200000000000000000000000000000000000000", 3, 2, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Calc::split(dec(c.total), c.people, c.digits), c.shares) << c.total;
}

// Builds a result with a single total, the one number of totals applyShareSpec accepts. `digits`
// sets the minor unit the shares are cut to.
AssistCalculationResult oneTotal(const char* value, const QString& currency, int digits) {
    AssistCalculationResult r;
    r.totals = {{currency, dec(value), digits, 1}};
    return r;
}

TEST(SplitsTest, ApplyShareSpecWritesSharesOrOneWarning) {
    auto r = oneTotal("10", u"$"_qs, 2);
    // Unlike split, a spec yields one entry per share even when amounts are equal, because each
    // carries its own label.
    Calc::applyShareSpec(r, u"1 1 1"_qs, kEn);
    EXPECT_EQ(r.shares, (std::vector<Share>{{1, dec("3.34"), u"×1"_qs},
                                            {1, dec("3.33"), u"×1"_qs},
                                            {1, dec("3.33"), u"×1"_qs}}));
    EXPECT_EQ(r.splitDetail,
              u"Split by weight 1 : 1 : 1 of $10.00: $3.34 (×1) + $3.33 (×1) + $3.33 (×1) = "
              u"$10.00. Remainder minor units went to the first shares."_qs);
    EXPECT_TRUE(r.warnings.empty());

    // A new result each time, since applyShareSpec adds its warnings to those already there.
    r = oneTotal("250", u"EUR"_qs, 2);
    Calc::applyShareSpec(r, u"60% 40%"_qs, kEn);
    EXPECT_EQ(r.splitDetail,
              u"Split by percent 60% + 40% = 100% of 250.00 EUR: 150.00 EUR (60%) + "
              u"100.00 EUR (40%) = 250.00 EUR"_qs);

    // 1001 units give bases 0, 500 and 500. The unit left over passes by the 0% share and goes to
    // the second one, 5.01.
    r = oneTotal("10.01", u"$"_qs, 2);
    Calc::applyShareSpec(r, u"0% 50% 50%"_qs, kEn);
    EXPECT_EQ(r.shares[0].value, dec("0"));
    EXPECT_EQ(r.splitDetail,
              u"Split by percent 0% + 50% + 50% = 100% of $10.01: $0.00 (0%) + $5.01 (50%) + $5.00 "
              u"(50%) = $10.01. Remainder minor units went to the first shares."_qs);

    const struct {
        AssistCalculationResult result;
        QString spec;
        QString warning;
    } refused[] = {
        {oneTotal("10", u"$"_qs, 2), u"60% 30%"_qs,
         u"Percents add up to 90%, not 100%, so no shares are shown. They are not scaled to 100%."_qs},
        {oneTotal("10", u"$"_qs, 2), u"2 x"_qs,
         u"Weights must be positive whole numbers (or use percents that add up to 100)."_qs},
        {[] {
             auto two = oneTotal("10", u"$"_qs, 2);
             two.totals.push_back({u"EUR"_qs, dec("5"), 2, 1});
             return two;
         }(),
         u"1 1"_qs,
         u"A percent or weight split needs one currency total, so no shares are shown."_qs},
        {[] {
             // The spec is wrong here too, but the number of totals is checked before the spec is
             // parsed, so the currency warning is the only one.
             auto two = oneTotal("10", u"$"_qs, 2);
             two.totals.push_back({u"EUR"_qs, dec("5"), 2, 1});
             return two;
         }(),
         u"2 x"_qs,
         u"A percent or weight split needs one currency total, so no shares are shown."_qs},
    };
    for (const auto& c : refused) {
        // Works on a copy, because applyShareSpec changes its argument and the table is const.
        auto result = c.result;
        Calc::applyShareSpec(result, c.spec, kEn);
        EXPECT_TRUE(result.shares.empty()) << c.spec.toStdString();
        EXPECT_FALSE(result.splitDetail) << c.spec.toStdString();
        EXPECT_EQ(result.warnings, std::vector<QString>{c.warning}) << c.spec.toStdString();
    }
}

}  // namespace
}  // namespace tarnix::assist
