/*
 * Numbers, amounts of money, lists, shares and finally a whole result are turned into text and
 * compared character by character. The tests climb from the smallest piece to the largest: format
 * is covered first, then money, then list and shareText, and last the full report. Results for the
 * report are put together by hand instead of being evaluated, so these tests show how given parts
 * are written, not how they are calculated.
 */
#include <gtest/gtest.h>

#include "assist/calculation/assist_calculator.h"
#include "assist/calculation/calculation_fixture.h"

namespace tarnix::assist {
namespace {

using namespace testing;

using numeric::Decimal;
using Share = AssistCalculationResult::Share;
using Total = AssistCalculationResult::Total;

// The two locales differ from English in both separators: German groups with a point, French with
// a narrow no-break space, and both use a decimal comma.
const QLocale kDe(QLocale::German, QLocale::Germany);
const QLocale kFr(QLocale::French, QLocale::France);

TEST(MoneyTextTest, FormatRoundsHalvesAwayFromZeroInEachLocale) {
    // The values ending in an exact half tell the rounding rule apart from rounding to even, which
    // would give 2 and 0.12 instead of 3 and 0.13. The last value rounds to zero and must lose its
    // minus sign.
    const struct {
        QLocale locale;
        const char* value;
        int digits;
        QString text;
    } cases[] = {
        {kEn, "2.5", 0, u"3"_qs},
        {kEn, "-2.5", 0, u"−3"_qs},
        {kDe, "2.5", 0, u"3"_qs},
        {kDe, "-2.5", 0, u"−3"_qs},
        {kFr, "2.5", 0, u"3"_qs},
        {kFr, "-2.5", 0, u"−3"_qs},
        {kEn, "1234.5", 2, u"1,234.50"_qs},
        {kDe, "1234.5", 2, u"1.234,50"_qs},
        {kFr, "1234.5", 2, u"1\u202f234,50"_qs},
        {kEn, "0.125", 2, u"0.13"_qs},
        {kEn, "-0.125", 2, u"−0.13"_qs},
        // Beyond a double's precision: the digits are formatted, not a double.
        {kEn, "12345678901234567.89", 2, u"12,345,678,901,234,567.89"_qs},
        {kEn, "-0.001", 2, u"0.00"_qs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AssistCalculator::format(dec(c.value), c.digits, c.locale), c.text)
            << c.value << " " << c.locale.name().toStdString();
}

TEST(MoneyTextTest, MoneyPlacesCodesSymbolsAndSigns) {
    // An upper-case code such as EUR follows the number, and so does kr, while $ and € precede it.
    // The lower-case usd is not taken for a code and is placed like a symbol. The minus stands
    // before everything, so -5 becomes −$5.00.
    const struct {
        const char* value;
        std::optional<QString> currency;
        QString text;
    } cases[] = {
        {"12.5", std::nullopt, u"12.50"_qs},    {"12.5", u"EUR"_qs, u"12.50 EUR"_qs},
        {"-12.5", u"EUR"_qs, u"−12.50 EUR"_qs}, {"12.5", u"kr"_qs, u"12.50 kr"_qs},
        {"-12.5", u"kr"_qs, u"−12.50 kr"_qs},   {"12.5", u"$"_qs, u"$12.50"_qs},
        {"-5", u"$"_qs, u"−$5.00"_qs},          {"12.5", u"usd"_qs, u"usd12.50"_qs},
        {"12.5", u"€"_qs, u"€12.50"_qs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AssistCalculator::money(dec(c.value), c.currency, 2, kEn), c.text) << c.value;
}

TEST(MoneyTextTest, ListsAndShareTexts) {
    EXPECT_EQ(AssistCalculator::list(std::vector<QString>{}), u""_qs);
    EXPECT_EQ(AssistCalculator::list(std::vector<QString>{u"a"_qs}), u"a"_qs);
    EXPECT_EQ(AssistCalculator::list(std::vector<QString>{u"a"_qs, u"b"_qs}), u"a and b"_qs);
    EXPECT_EQ(AssistCalculator::list(std::vector<QString>{u"a"_qs, u"b"_qs, u"c"_qs}),
              u"a, b and c"_qs);

    // The total supplies the currency and digits for the share texts; its value is not repeated in
    // them. When all shares are equal the number of people is left out, and with two sizes each is
    // given its count.
    const Total total{u"$"_qs, dec("100"), 2, 2};
    EXPECT_EQ(AssistCalculator::shareText({}, total, kEn), u""_qs);
    const std::vector<Share> one{{3, dec("30"), {}}};
    EXPECT_EQ(AssistCalculator::shareText(one, total, kEn), u"$30.00 each"_qs);
    const std::vector<Share> two{{1, dec("33.34"), {}}, {2, dec("33.33"), {}}};
    EXPECT_EQ(AssistCalculator::shareText(two, total, kEn),
              u"$33.34 for 1 person, $33.33 each for 2"_qs);
}

TEST(MoneyTextTest, TextWritesEveryPartLineByLine) {
    AssistCalculationResult r;
    auto a2 = rowOf(readAmount(u"A2"_qs, "10", u"EUR"_qs, AssistAmount::Category::charge, u"Fee"_qs,
                               Uuid(), u"bill.txt"_qs, 2));
    // The text as read is kept beside the changed value, because a corrected line quotes it: 25.00
    // is printed as the amount and “20.00 EUR” as what it replaced.
    auto read3 = readAmount(u"A3"_qs, "20", u"EUR"_qs, AssistAmount::Category::charge, u"Fee"_qs,
                            Uuid(), u"bill.txt"_qs, 3);
    read3.raw = u"20.00 EUR"_qs;
    auto a3 = rowOf(read3);
    a3.value = dec("25");  // corrected
    a3.operation = AssistCalculationEntry::Operation::subtract;
    // Without an amount from a document there is no title or line to cite, so this line is marked
    // as entered by the user.
    AssistCalculationEntry m1;
    m1.id = u"M1"_qs;
    m1.label = u"Gas"_qs;
    m1.value = dec("1234.5");
    m1.currency = u"$"_qs;
    m1.included = true;
    r.lines = {a2, a3, m1};
    // The second total has four digits, and the dollar line must follow it: 1234.5 prints as
    // $1,234.5000 in the list of lines as well as in the totals.
    r.totals = {{u"EUR"_qs, dec("-15"), 2, 2}, {u"$"_qs, dec("1234.5"), 4, 1}};
    r.formulas = {u"10.00 − 25.00 = −15.00 EUR"_qs, u"1,234.5000 = $1,234.5000"_qs};
    r.checks = {u"Matches."_qs};
    r.warnings = {u"Mixed."_qs};
    r.notes = {u"Corrected by you: A3."_qs};
    // Shares and a split detail are both present to show that the detail replaces the sentence
    // built from the shares.
    r.shares = {{1, dec("1"), {}}};
    r.splitDetail = u"Split by weight 1 : 1."_qs;
    // The first period has a page and a line, and the page is the one cited. The second has no
    // page and falls back to its line.
    const AssistStatedPeriod periods[] = {{{}, u"bill.txt"_qs, 2, 4, u"1–31 May"_qs},
                                          {{}, u"notes.txt"_qs, std::nullopt, 7, u"June"_qs}};
    const QString expected =
        u"Totals: −15.00 EUR; $1,234.5000\n"
        u"Period stated: 1–31 May (bill.txt, page 2)\n"
        u"Period stated: June (notes.txt, line 7)\n"
        u"\n"
        u"+ Fee: 10.00 EUR (bill.txt, line 2)\n"
        u"− Fee: 25.00 EUR (bill.txt, line 3) — corrected from “20.00 EUR”\n"
        u"+ Gas: $1,234.5000 (entered by you)\n"
        u"\n"
        u"= 10.00 − 25.00 = −15.00 EUR\n"
        u"= 1,234.5000 = $1,234.5000\n"
        u"Split by weight 1 : 1.\n"
        u"\n"
        u"Matches.\n"
        u"\n"
        u"Check: Mixed.\n"
        u"\n"
        u"Corrected by you: A3.\n"
        u"\n"
        u"Calculated by Tarnix from amounts you chose; not generated by AI."_qs;
    EXPECT_EQ(AssistCalculator::text(r, periods, kEn), expected);
}

// A single total changes the heading to the singular, and without a split detail the sentence is
// built from people and shares. Missing checks and warnings must leave no stray blank lines.
TEST(MoneyTextTest, TextWithOneTotalAnEqualSplitAndOnlyNotes) {
    AssistCalculationResult r;
    AssistCalculationEntry m1;
    m1.id = u"M1"_qs;
    m1.label = u"Dinner"_qs;
    m1.value = dec("100");
    m1.included = true;
    r.lines = {m1};
    r.totals = {{std::nullopt, dec("100"), 2, 1}};
    r.formulas = {u"100.00 = 100.00"_qs};
    r.notes = {u"Some amounts you entered have no currency."_qs};
    r.people = 3;
    r.shares = {{1, dec("33.34"), {}}, {2, dec("33.33"), {}}};
    EXPECT_EQ(AssistCalculator::text(r, {}, kEn),
              u"Total: 100.00\n"
              u"\n"
              u"+ Dinner: 100.00 (entered by you)\n"
              u"\n"
              u"= 100.00 = 100.00\n"
              u"Split between 3 people: 33.34 for 1 person, 33.33 each for 2\n"
              u"\n"
              u"Some amounts you entered have no currency.\n"
              u"\n"
              u"Calculated by Tarnix from amounts you chose; not generated by AI."_qs);

    // An empty result gives no text at all, not even the closing statement.
    EXPECT_EQ(AssistCalculator::text(AssistCalculationResult{}, {}, kEn), u""_qs);
}

}  // namespace
}  // namespace tarnix::assist
