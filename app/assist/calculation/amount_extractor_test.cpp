/*
 * Checks the amount reader without a context source: record names and location text, the reading
 * of single numbers, currency keys, typed rows and label cleaning. Most tests are tables of cases
 * run through one static method, with expected values written as plain decimal text that `dec`
 * turns into the exact type. The locale matters where a number leaves its decimal mark open, so
 * most cases pass the point locale and still read numbers with a decimal comma. The tests share no
 * changing state and can run in any order.
 */
#include "assist/calculation/amount_extractor.h"

#include <gtest/gtest.h>

#include "assist/compare_convert/test_print.h"

namespace tarnix::assist {
namespace {

using numeric::Decimal;
using Category = AssistAmount::Category;

// A literal that cannot be parsed becomes not-a-number, so no empty optional is dereferenced while
// a case table is being built.
Decimal dec(const char* text) {
    return Decimal::parse(text).value_or(Decimal::notANumber());
}

// The two locales give a lone separator opposite meanings: "1,234" is 1234 under `kPoint` and
// 1.234 under `kComma`.
const QLocale kPoint(QLocale::English, QLocale::UnitedStates);
const QLocale kComma(QLocale::German, QLocale::Germany);

TEST(AmountRecordsTest, LocationAndCategories) {
    AssistAmount a;
    a.sourceTitle = u"Invoice"_qs;
    a.page = 3;
    a.line = 9;
    a.recognized = true;
    EXPECT_EQ(a.location(), u"Invoice, page 3 (recognized text)"_qs);
    a.page.reset();
    a.line = 1;
    a.recognized = false;
    EXPECT_EQ(a.location(), u"Invoice, line 1"_qs);

    // Going out to the name and back must return the same category, so a category with a missing
    // or doubled name fails here.
    for (Category c : AssistAmount::allCategories)
        EXPECT_EQ(AssistAmount::categoryFromRaw(AssistAmount::rawValue(c)), c);
    EXPECT_EQ(AssistAmount::rawValue(Category::previousBalance), u"previousBalance"_qs);
    // The stored name is "unitPrice"; a difference in letter case alone makes it unknown.
    EXPECT_FALSE(AssistAmount::categoryFromRaw(u"unitprice"_qs));
    EXPECT_FALSE(AssistAmount::categoryFromRaw(u""_qs));

    // Equality covers the id too, so two records that differ in nothing else are still unequal.
    AssistAmount b = a;
    b.id = u"A2"_qs;
    EXPECT_NE(a, b);
}

TEST(AmountReadingTest, Read) {
    const struct {
        const char* name;
        QString number;
        std::optional<QChar> convention;
        const QLocale* locale;
        std::optional<QString> currency;
        const char* value;  // nullptr: no reading
        int fraction;
        std::optional<QString> note;
    } cases[] = {
        {"comma decimal, dot groups", u"1.234,56"_qs, {}, &kPoint, {}, "1234.56", 2, {}},
        {"dot decimal, comma groups", u"1,234.56"_qs, {}, &kPoint, {}, "1234.56", 2, {}},
        {"Indian grouping", u"1,23,45,678"_qs, {}, &kPoint, {}, "12345678", 0, {}},
        {"commas of no known shape",
         u"12,34,56"_qs,
         {},
         &kPoint,
         {},
         "1234.56",
         2,
         u"“12,34,56” has inconsistent separators; check it"_qs},
        {"dots of no known shape",
         u"1.23.45"_qs,
         {},
         &kPoint,
         {},
         "123.45",
         2,
         u"“1.23.45” has inconsistent separators; check it"_qs},
        {"repeated dot groups", u"1.234.567"_qs, {}, &kPoint, {}, "1234567", 0, {}},
        {"one comma before three digits, point locale",
         u"1,234"_qs,
         {},
         &kPoint,
         {},
         "1234",
         0,
         u"“1,234” has one separator before three digits, so it could also be a decimal number; check it"_qs},
        {"one comma before three digits, comma locale",
         u"1,234"_qs,
         {},
         &kComma,
         {},
         "1.234",
         3,
         u"“1,234” has one separator before three digits, so it could also be a whole number in thousands; check it"_qs},
        {"convention comma groups the dot", u"1.000"_qs, QChar(u','), &kPoint, {}, "1000", 0, {}},
        {"convention dot is the mark", u"1.000"_qs, QChar(u'.'), &kComma, {}, "1", 3, {}},
        {"leading zero is always decimal", u"0,125"_qs, QChar(u'.'), &kPoint, {}, "0.125", 3, {}},
        {"whole-unit currency", u"1.000"_qs, QChar(u'.'), &kPoint, u"JPY"_qs, "1000", 0, {}},
        {"ambiguous yen sign is whole-unit", u"1.000"_qs, {}, &kPoint, u"¥"_qs, "1000", 0, {}},
        {"space groups", u"1 234,56"_qs, {}, &kPoint, {}, "1234.56", 2, {}},
        {"apostrophe groups", u"1'234.50"_qs, {}, &kPoint, {}, "1234.5", 2, {}},
        {"narrow no-break space groups", u"12\u202F345"_qs, {}, &kPoint, {}, "12345", 0, {}},
        {"tail of two digits", u"12,50"_qs, {}, &kPoint, {}, "12.5", 2, {}},
        {"Arabic-Indic digits", u"١٢٫٥٠"_qs, {}, &kPoint, {}, nullptr, 0, {}},
        {"Arabic-Indic with ASCII separator", u"١٢,٥٠"_qs, {}, &kPoint, {}, nullptr, 0, {}},
        {"38 significant digits",
         QString(38, u'9'),
         {},
         &kPoint,
         {},
         "99999999999999999999999999999999999999",
         0,
         {}},
        {"39 significant digits make no amount",
         u"1"_qs + QString(37, u'0') + u"1"_qs,
         {},
         &kPoint,
         {},
         nullptr,
         0,
         {}},
        {"empty", u""_qs, {}, &kPoint, {}, nullptr, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The optional `tooLong` argument is left out, so 39 digits and an empty number look alike
        // here: no reading.
        const auto r = AmountExtractor::read(c.number, c.convention, *c.locale, c.currency);
        if (!c.value) {
            EXPECT_FALSE(r);
            continue;
        }
        // Stops before an empty reading is dereferenced. It also ends the whole test, so later
        // cases do not run after such a failure.
        ASSERT_TRUE(r);
        // Trailing zeros are checked through the fraction digits, not the value: "12,50" must
        // equal 12.5 and still report 2 digits.
        EXPECT_EQ(r->value.toString(), dec(c.value).toString());
        EXPECT_EQ(r->fractionDigits, c.fraction);
        EXPECT_EQ(r->ambiguity, c.note);
    }
}

// Evidence and digit count are separate answers. "1,234" has 3 digits after its separator yet
// proves nothing, as they could be a group of thousands, while the 4 digits of "0.1250" rule that
// out.
TEST(AmountReadingTest, DecimalEvidenceAndDigits) {
    const struct {
        QString number;
        std::optional<QChar> evidence;
        int digits;
    } cases[] = {
        {u"1.234,56"_qs, QChar(u','), 2},
        {u"1,234.56"_qs, QChar(u'.'), 2},
        {u"12,5"_qs, QChar(u','), 1},
        {u"12.50"_qs, QChar(u'.'), 2},
        {u"1,234"_qs, {}, 3},
        {u"1.234.567"_qs, {}, 3},
        {u"1234"_qs, {}, 0},
        {u"0.1250"_qs, QChar(u'.'), 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AmountExtractor::decimalEvidence(c.number), c.evidence) << c.number.toStdString();
        EXPECT_EQ(AmountExtractor::digitsAfterLastSeparator(c.number), c.digits)
            << c.number.toStdString();
    }
}

// Ambiguous signs such as "$" must stay unresolved, while "US$" names one currency. Letter case
// counts, and a leading line break is not trimmed the way spaces are.
TEST(AmountReadingTest, CurrencyKey) {
    const std::pair<QString, std::optional<QString>> cases[] = {
        {u"€"_qs, u"EUR"_qs},   {u" USD "_qs, u"USD"_qs},
        {u"$"_qs, u"$"_qs},     {u"kr"_qs, u"kr"_qs},
        {u"KR"_qs, {}},         {u"eur"_qs, {}},
        {u"₽"_qs, u"RUB"_qs}, {u"Rs."_qs, u"INR"_qs},
        {u"US$"_qs, u"USD"_qs}, {u"\nEUR"_qs, {}},
        {u""_qs, {}},
    };
    for (const auto& [text, key] : cases)
        EXPECT_EQ(AmountExtractor::currencyKey(text), key) << text.toStdString();
    // Adding a code or a sign means raising these counts; the header's comment states the 43 as
    // well.
    EXPECT_EQ(AmountExtractor::codes().size(), 43u);
    EXPECT_EQ(AmountExtractor::symbols().size(), 29u);
}

// The last amount of the text is the one read, so the 2 of "2 coffees 7,80" stays in the label. A
// minus counts as the sign even right after a letter ("a-12.50") or between currency and number
// ("€−5").
TEST(AmountReadingTest, ParseTyped) {
    const struct {
        QString text;
        std::optional<AmountExtractor::Typed> typed;
    } cases[] = {
        {u"Taxi -12.50 €"_qs, AmountExtractor::Typed{u"Taxi"_qs, dec("-12.50"), u"EUR"_qs, 2}},
        {u"2 coffees 7,80"_qs, AmountExtractor::Typed{u"2 coffees"_qs, dec("7.8"), {}, 2}},
        {u"  US$ 1,234.50 hotel "_qs,
         AmountExtractor::Typed{u"hotel"_qs, dec("1234.5"), u"USD"_qs, 2}},
        {u"Refund €−5"_qs, AmountExtractor::Typed{u"Refund"_qs, dec("-5"), u"EUR"_qs, 0}},
        {u"Rent: 950"_qs, AmountExtractor::Typed{u"Rent"_qs, dec("950"), {}, 0}},
        {u"a-12.50"_qs, AmountExtractor::Typed{u"a"_qs, dec("-12.5"), {}, 2}},
        {u"no digits here"_qs, std::nullopt},
        {u"١٢٫٥٠"_qs, std::nullopt},
        {u""_qs, std::nullopt},
    };
    for (const auto& c : cases) {
        bool tooLong = false;
        EXPECT_EQ(AmountExtractor::parseTyped(c.text, kPoint, &tooLong), c.typed)
            << c.text.toStdString();
        // Text without a readable amount must leave the flag unset too, since the flag is what
        // tells the two failures apart.
        EXPECT_FALSE(tooLong) << c.text.toStdString();
    }
}

// 38 significant digits are read exactly; one more cannot be, and is told
// apart from text that holds no amount at all.
TEST(AmountReadingTest, DigitsPastTheDecimalsAreTooLongNotMissing) {
    // Zeros between other digits are significant, so the amount ending in ".01" is too long. The
    // zeros that end a whole number are not, so a 1 followed by a long row of them is still read.
    const struct {
        QString typed;
        bool read, tooLong;
    } cases[] = {
        {u"Escrow A: EUR 999999999999999999999999999999999999.99"_qs, true, false},
        {u"Escrow A: EUR 9999999999999999999999999999999999999.99"_qs, false, true},
        {u"Escrow A: 1,000,000,000,000,000,000,000,000,000,000,000,000.01 EUR"_qs, false, true},
        {u"Escrow A: EUR 10000000000000000000000000000000000000000"_qs, true, false},
        {u"Escrow A: no amount"_qs, false, false},
    };
    for (const auto& c : cases) {
        bool tooLong = false;
        EXPECT_EQ(AmountExtractor::parseTyped(c.typed, kPoint, &tooLong).has_value(), c.read)
            << c.typed.toStdString();
        EXPECT_EQ(tooLong, c.tooLong) << c.typed.toStdString();
    }
    // The message quotes the amount as it was written, currency included.
    EXPECT_EQ(
        AmountExtractor::tooLongText(u"EUR 1"_qs),
        u"“EUR 1” has more than 38 significant digits, too many for Tarnix to add exactly"_qs);
}

// The limit counts characters, not code units: a decomposed "é" takes two units, so 81 of them are
// 162 units and are cut to 79 whole letters and the ellipsis. Exactly 80 characters stay as they
// are.
TEST(AmountLabelsTest, Clean) {
    const std::pair<QString, QString> cases[] = {
        {u"Total:"_qs, u"Total"_qs},
        {u"– Fee –"_qs, u"Fee"_qs},
        {u"  Service\t\n  fee  "_qs, u"Service fee"_qs},
        {u"\"Net\" | ;"_qs, u"Net"_qs},
        {QString(80, u'a'), QString(80, u'a')},
        {QString(100, u'a'), QString(79, u'a') + u"…"_qs},
        {QString(81, u'é').normalized(QString::NormalizationForm_D),
         QString(79, u'é').normalized(QString::NormalizationForm_D) + u"…"_qs},
        {u""_qs, u""_qs},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(AmountExtractor::clean(in), out) << in.toStdString();
}

}  // namespace
}  // namespace tarnix::assist

namespace tarnix::numeric {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// `Decimal`. Failed comparisons then show the number in readable form.
void PrintTo(const Decimal& value, std::ostream* os) {
    *os << value.toString();
}
}  // namespace tarnix::numeric
