/*
 * Checks Decimal through its public interface, mostly by parsing literals with the helper d and
 * comparing the text or the value that comes back. Because both ends of most checks go through
 * parse, toString or the field-by-field ==, the tests for parsing and text carry the later ones
 * for arithmetic, rounding and doubles. The cases gather at the limits: the 39th digit, the ends
 * of the exponent range and exact halves.
 */
#include "numeric/decimal.h"

#include <cmath>

#include <gtest/gtest.h>

namespace tarnix::numeric {
namespace {

// A text that does not parse is recorded as a failure and turned into not-a-number, which equals
// nothing, so the caller's own comparison runs on without reading an empty optional.
Decimal d(const char* text) {
    const std::optional<Decimal> v = Decimal::parse(text);
    EXPECT_TRUE(v) << text;
    return v.value_or(Decimal::notANumber());
}

// The largest mantissa, 10^38 - 1: adding even a half to it carries through every digit.
const std::string k38Nines(38, '9');

TEST(DecimalTest, ParseAndText) {
    // In the 40-digit case the first 38 digits end in 78 and "90" is dropped, so they round to 79
    // and two zeros fill the places.
    const std::pair<const char*, const char*> cases[] = {
        {"0", "0"},
        {"-0", "0"},
        {"+12", "12"},
        {".5", "0.5"},
        {"5.", "5"},
        {"1.50", "1.5"},
        {"000123.4500", "123.45"},
        {"-0.000001", "-0.000001"},
        {"1000000", "1000000"},
        // 38 significant digits are kept; the 39th rounds, halves away from zero.
        {"1234567890123456789012345678901234567890", "1234567890123456789012345678901234567900"},
        {"0.123456789012345678901234567890123456785", "0.12345678901234567890123456789012345679"},
        {"99999999999999999999999999999999999999.5", "100000000000000000000000000000000000000"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(d(in).toString(), out) << in;
    // The Arabic digit is here because only ASCII digits count, and " 1" because parse does not
    // trim.
    for (const char* bad : {"", "-", ".", "1.2.3", "1e3", "1,000", " 1", "٣", "+-1"})
        EXPECT_FALSE(Decimal::parse(bad)) << bad;
    // Past the exponent's range: refused, never wrapped.
    EXPECT_FALSE(Decimal::parse("1" + std::string(200, '0')));
    // The exponent stops at 127, so 10^160 has to be held as 10^33 × 10^127, with trailing zeros
    // left in the mantissa.
    EXPECT_TRUE(Decimal::parse("1" + std::string(160, '0')));
    // Below the smallest step it rounds to zero.
    EXPECT_EQ(d(("0." + std::string(200, '0') + "1").c_str()), Decimal());
}

TEST(DecimalTest, ParseSaysWhenDigitsWereLost) {
    const std::pair<std::string, bool> cases[] = {
        {std::string(38, '7'), false},
        {std::string(38, '7') + "0000", false},  // only zeros beyond 38 digits
        {std::string(38, '7') + ".000", false},
        {std::string(39, '7'), true},
        {std::string(38, '7') + "01", true},  // the lost digit does not round
        {"0." + std::string(45, '3'), true},
        {std::string(45, '9'), true},
        {"0." + std::string(200, '0') + "1", true},  // below the smallest step
        {k38Nines, false},
        {"1" + std::string(38, '0'), false},       // dropped zeros change nothing
        {"1" + std::string(37, '0') + "1", true},  // 39 significant digits
        {"0.000" + k38Nines + "0", false},         // leading and trailing zeros
        {"0.000" + k38Nines + "1", true},
        {"12.50", false},
    };
    for (const auto& [text, lost] : cases) {
        // Declared inside the loop so that a flag set by one case cannot leak into the next.
        bool inexact = false;
        ASSERT_TRUE(Decimal::parse(text, &inexact)) << text;
        EXPECT_EQ(inexact, lost) << text;
    }
}

TEST(DecimalTest, EqualValuesHashAlike) {
    EXPECT_EQ(d("12.50").hash(), d("12.5").hash());
    EXPECT_EQ(d("-0").hash(), d("0").hash());
    // The next two pairs share the mantissa 125 and differ only in sign, then only in exponent (-1
    // against 0), so both fields must enter the hash.
    EXPECT_NE(d("12.5").hash(), d("-12.5").hash());
    EXPECT_NE(d("12.5").hash(), d("125").hash());
}

TEST(DecimalTest, ArithmeticIsExactOrRoundedTo38Digits) {
    EXPECT_EQ((d("0.1") + d("0.2")).toString(), "0.3");
    EXPECT_EQ((d("1") - d("0.0000000001")).toString(), "0.9999999999");
    EXPECT_EQ((d("1.5") * d("-2")).toString(), "-3");
    EXPECT_EQ((d("10000") / d("1609.344")).toString(), "6.2137119223733396961743418436331822159");
    EXPECT_EQ((d("1") / d("3")).toString(), "0.33333333333333333333333333333333333333");
    EXPECT_EQ((d("2") / d("3")).toString(), "0.66666666666666666666666666666666666667");
    EXPECT_EQ((d("1") / d("8")).toString(), "0.125");
    // A pound is exactly 16 ounces: a quotient that ends must come out whole, with no trailing
    // digits from the division.
    EXPECT_EQ((d("453.59237") / d("28.349523125")).toString(), "16");
    EXPECT_TRUE((d("1") / Decimal()).isNaN());
    // Whether digits were lost: a quotient that does not end, a product or
    // sum longer than 38 digits.
    bool inexact = false;
    Decimal::quotient(d("10000"), d("1609.344"), &inexact);
    EXPECT_TRUE(inexact);
    inexact = false;
    Decimal::quotient(d("1"), d("8"), &inexact);
    Decimal::product(d(k38Nines.c_str()), d("0.5"),
                     &inexact);  // 39 digits... but ends in 5: rounded
    EXPECT_TRUE(inexact);
    inexact = false;
    // The operations only ever set the flag, so one check after both calls shows that neither lost
    // a digit.
    Decimal::product(d("123456789"), d("0.001"), &inexact);
    Decimal::sum(d(k38Nines.c_str()), d("1"), &inexact);  // 10^38: held exactly as 1e38
    EXPECT_FALSE(inexact);
    // A sum far apart keeps the larger operand, rounded.
    EXPECT_EQ((d(k38Nines.c_str()) + d("0.4")).toString(), k38Nines);
    // The half rounds away from zero and the carry turns 38 nines into 10^38, while 0.4 above is
    // dropped.
    EXPECT_EQ((d(k38Nines.c_str()) + d("0.5")).toString(), "1" + std::string(38, '0'));
    EXPECT_EQ((d(("1" + std::string(60, '0')).c_str()) + d("1")).toString(),
              "1" + std::string(60, '0'));
    // Equality compares the fields, so this also shows that a difference of zero has the exponent
    // and sign of a default Decimal.
    EXPECT_EQ((d("1") - d("1")), Decimal());
    // Canonical form: equal values compare equal whatever their history.
    EXPECT_EQ(d("2.50") * d("4"), d("10"));
    EXPECT_EQ(d("0.3"), d("0.1") + d("0.2"));
}

TEST(DecimalTest, OverflowIsNotANumberAndSpreads) {
    Decimal big = d(k38Nines.c_str());
    // The powers of ten run 76, 114, 152 and 190, so only the last product leaves the range.
    for (int i = 0; i < 4; ++i) big = big * d(k38Nines.c_str());  // ~10^190: past 10^165
    EXPECT_TRUE(big.isNaN());
    EXPECT_TRUE((big + d("1")).isNaN());
    // Not-a-number wins over zero: the product must not collapse to 0.
    EXPECT_TRUE((big * d("0")).isNaN());
    EXPECT_TRUE((-big).isNaN());
    EXPECT_TRUE(std::isnan(big.toDouble()));
    EXPECT_FALSE(big == big);
    // The largest value holds; one step past it does not.
    const Decimal max = d((k38Nines + std::string(127, '0')).c_str());
    EXPECT_FALSE(max.isNaN());
    // All 38 digits are in use, so the extra ten cannot move into the mantissa and the exponent
    // would have to be 128.
    EXPECT_TRUE((max * d("10")).isNaN());
    EXPECT_TRUE((max + max).isNaN());
}

TEST(DecimalTest, Rounding) {
    using R = Decimal::Rounding;
    struct Case {
        const char* in;
        int scale;
        R mode;
        const char* out;
    };
    // The last two cases round 10^-43: `up` reaches 1 because any dropped digit above zero counts,
    // however small, while `plain` sees less than a half and gives 0.
    const Case cases[] = {
        {"2.5", 0, R::plain, "3"},
        {"-2.5", 0, R::plain, "-3"},
        {"2.49", 0, R::plain, "2"},
        {"-2.5", 0, R::down, "-3"},
        {"2.5", 0, R::down, "2"},
        {"-2.5", 0, R::up, "-2"},
        {"2.1", 0, R::up, "3"},
        {"0.123", 2, R::plain, "0.12"},
        {"0.125", 2, R::plain, "0.13"},
        {"7", 2, R::plain, "7"},
        {"0.0000000000000000000000000000000000000000001", 0, R::up, "1"},
        {"0.0000000000000000000000000000000000000000001", 0, R::plain, "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(d(c.in).rounded(c.scale, c.mode).toString(), c.out) << c.in;
}

TEST(DecimalTest, Doubles) {
    EXPECT_EQ(d("0.1").toDouble(), 0.1);
    EXPECT_EQ(d("-123.456").toDouble(), -123.456);
    EXPECT_EQ(d("12345678901234567890123").toDouble(), 12345678901234567890123.0);
    EXPECT_EQ(d(("1" + std::string(160, '0')).c_str()).toDouble(), 1e160);
    // The double is not exactly one tenth, so this holds only because the shortest text that reads
    // back is used, not the full binary expansion.
    EXPECT_EQ(Decimal::fromDouble(0.1).toString(), "0.1");
    EXPECT_EQ(Decimal::fromDouble(-2.5).toString(), "-2.5");
    EXPECT_TRUE(Decimal::fromDouble(INFINITY).isNaN());
    // The magnitude 2^63 does not fit in int64_t, so negating the value in that type would
    // overflow.
    EXPECT_EQ(Decimal::fromInt(INT64_MIN).toString(), "-9223372036854775808");
}

}  // namespace
}  // namespace tarnix::numeric
