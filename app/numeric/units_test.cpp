/*
 * Feeds literal requests to AssistUnits::convert and compares the digits, flags and sentences that
 * come back. Two helpers narrow the optional variant to the alternative a test expects, so a
 * request that lands in the wrong one fails with its own text in the message. Finite values are
 * compared as text, because the exact digits are what is under test. The cases run from plain
 * conversions through wording, commas, refusals and non-requests to amounts beyond the decimal's
 * 38 digits.
 */
#include "numeric/units.h"

#include <gtest/gtest.h>

namespace tarnix::numeric {
namespace {

using Conversion = AssistUnits::Conversion;

// Uses EXPECT and a default Conversion instead of ASSERT, which cannot be used in a function that
// returns a value. The early return keeps the dereference and std::get below from running on an
// empty or refused outcome, and a loop over cases goes on to the next one.
Conversion converted(const char* text) {
    const std::optional<AssistUnits::Outcome> o = AssistUnits::convert(text);
    EXPECT_TRUE(o && std::holds_alternative<Conversion>(*o)) << text;
    if (!o || !std::holds_alternative<Conversion>(*o)) return {};
    return std::get<Conversion>(*o);
}

// The mirror of converted(): a conversion or no outcome at all fails the test and yields an empty
// sentence.
std::string refusal(const char* text) {
    const std::optional<AssistUnits::Outcome> o = AssistUnits::convert(text);
    EXPECT_TRUE(o && std::holds_alternative<AssistUnits::Refused>(*o)) << text;
    if (!o || !std::holds_alternative<AssistUnits::Refused>(*o)) return {};
    return std::get<AssistUnits::Refused>(*o).sentence;
}

TEST(UnitsTest, ConvertsEachFamily) {
    struct Case {
        const char* request;
        const char* value;
        bool rounded;
    };
    // Values can be checked by hand. 1 gigabyte is 10^9 bytes, and divided by 1048576 that ends
    // exactly at 953.67431640625, so rounded stays false; 10 / 1.609344 does not end and is cut at
    // 20 places. 300 K goes through 26.85 °C, times 9/5 is 48.33, plus 32 is 80.33. The micrometre
    // case writes the prefix once as the Greek letter and once as a plain u.
    const Case cases[] = {
        // length
        {"10 mi in km", "16.09344", false},
        {"10 km to mi", "6.21371192237333969617", true},
        {"1,000 m to km", "1", false},
        {"1_000 m to km", "1", false},
        {"3 ft to in", "36", false},
        {"1 nmi to m", "1852", false},
        {"5 \u03bcm to um", "5", false},
        // mass
        {"1 lbs to ounces", "16", false},
        {"2 kg to g", "2000", false},
        // bytes
        {"1 gigabyte to mib", "953.67431640625", false},
        {"1 kb(1000) to b", "1000", false},
        {"1 mb(1024) to kib", "1024", false},
        {"1 eib to b", "1152921504606846976", false},
        // temperature
        {"-40 c to f", "-40", false},
        {"100 \u00b0f to c", "37.77777777777777777778", true},
        {"0 k to c", "-273.15", false},
        {"20 celsius in degc", "20", false},
        {"0 f to k", "255.37222222222222222222", true},
        {"300 k to f", "80.33", false},
    };
    for (const Case& c : cases) {
        const Conversion conv = converted(c.request);
        EXPECT_EQ(conv.value.toString(), c.value) << c.request;
        EXPECT_EQ(conv.rounded, c.rounded) << c.request;
    }
}

TEST(UnitsTest, Texts) {
    // Both texts are compared whole once, including the rounding remark; the checks after this
    // look only at the part that differs.
    Conversion c = converted("10 km to mi");
    EXPECT_EQ(c.display,
              "10 km = 6.21371192237333969617 mi (exact factor 1 km = 1000/1609.344 mi; Decimal, "
              "at most 20 "
              "decimal places; rounded to 20 decimal places)");
    EXPECT_EQ(c.detail,
              "10 km = 6.21371192237333969617 mi\nExact factor 1 km = 1000/1609.344 mi\nDecimal, "
              "at most 20 "
              "decimal places. Rounded to 20 decimal places. Not a currency conversion.");
    // The grouping comma is gone from the echoed amount, and no rounding remark follows an exact
    // result.
    EXPECT_EQ(converted("1,000 m to km").display,
              "1000 m = 1 km (exact factor 1 km = 1000 m; Decimal, at most 20 decimal places)");
    // The factor is shown as the two unit sizes in metres, source over target, even where the
    // quotient would end. With metres as the target the divisor disappears, as the next check
    // shows.
    EXPECT_NE(converted("10 mi in km").display.find("(exact factor 1 mi = 1609.344/1000 km;"),
              std::string::npos);
    EXPECT_NE(converted("2 mi to m").display.find("exact factor 1 mi = 1609.344 m"),
              std::string::npos);
    EXPECT_NE(converted("1 m to meters").display.find("exact factor 1 m = 1 m"), std::string::npos);
    // Plural and long unit names are echoed as their symbols: lbs becomes lb and ounces becomes
    // oz.
    EXPECT_NE(
        converted("1 lbs to ounces").display.find("exact factor 1 lb = 453.59237/28.349523125 oz"),
        std::string::npos);
    EXPECT_NE(converted("1 kb(1000) to b").display.find("kB\u00d71000"), std::string::npos);
    c = converted("-40 c to f");
    EXPECT_EQ(
        c.display,
        "-40 \u00b0C = -40 \u00b0F (formula (C * 9/5) + 32; Decimal, at most 20 decimal places)");
    // The inner find gives the end of the first line and the outer one starts just past it, so the
    // text compared is the first two lines without the precision remark.
    EXPECT_EQ(c.detail.substr(0, c.detail.find('\n', c.detail.find('\n') + 1)),
              "-40 \u00b0C = -40 \u00b0F\nFormula (C * 9/5) + 32");
    // Two names of the same temperature unit still count as a request and get an identity formula.
    EXPECT_NE(converted("20 celsius in degc").display.find("formula n = n"), std::string::npos);
    // Case, spacing and surrounding white space do not change the answer.
    for (const char* same : {"10 KM TO MI", "10km to mi", "  10 km to mi\n"})
        EXPECT_EQ(converted(same), converted("10 km to mi")) << same;
}

// A comma groups thousands only when three digits follow every comma;
// otherwise a single comma is the decimal mark, as amounts are read.
TEST(UnitsTest, CommaIsGroupingOnlyBeforeThreeDigits) {
    // "1,0000" has four digits after the comma, so it reads as 1.0000 km and gives 1000 m, while
    // "1,000 m" is a thousand metres. In "1_000,5" the underscore does the grouping, which leaves
    // the comma free to be the decimal mark: 1000.5 kg.
    const std::pair<const char*, const char*> cases[] = {
        {"1,5 kg to g", "1500"},        {"12,50 m to cm", "1250"},
        {"-1,25 kg to g", "-1250"},     {"1,0000 km to m", "1000"},
        {"1,000 m to km", "1"},         {"12,345,678 m to km", "12345.678"},
        {"1,000.5 m to mm", "1000500"}, {"1_000,5 kg to g", "1000500"},
    };
    for (const auto& [request, value] : cases)
        EXPECT_EQ(converted(request).value.toString(), value) << request;
    // The twelve characters cover the amount echoed with a point and the first digits of 1.5 /
    // 0.45359237, about 3.307.
    EXPECT_EQ(converted("1,5 kg to lb").display.substr(0, 12), "1.5 kg = 3.3");
    // Commas that are neither one grouping nor one decimal mark.
    for (const char* text :
         {"1,000,5 kg to g", "1,5,5 kg to g", "1,5.25 kg to g", "1,00,000 m to km"})
        EXPECT_FALSE(AssistUnits::convert(text)) << text;
}

TEST(UnitsTest, Refusals) {
    // An ambiguous byte unit is refused on either side of the request, and a (1000) suffix does
    // not make an unknown unit known. Quoted units repeat what was typed, while a clash of kinds
    // names the symbols, so "c" appears as °C.
    const std::pair<const char*, const char*> cases[] = {
        {"1 kb to b",
         "kb is ambiguous between decimal (\u00d71000) and binary (\u00d71024). Write KiB for "
         "\u00d71024, "
         "kilobyte for \u00d71000, or kb(1024) / kb(1000)."},
        {"1 b to mb",
         "mb is ambiguous between decimal (\u00d71000) and binary (\u00d71024). Write MiB for "
         "\u00d71024, "
         "megabyte for \u00d71000, or mb(1024) / mb(1000)."},
        {"1 xb(1000) to b", "Unknown unit \u201cxb(1000)\u201d."},
        {"5 usd to eur", "Tarnix doesn't convert currencies (\u201cusd\u201d)."},
        {"5 mbps to kbps", "Tarnix doesn't convert bits or network rates (\u201cmbps\u201d)."},
        {"5 gibps to b", "Tarnix doesn't convert bits or network rates (\u201cgibps\u201d)."},
        {"5 kg to m", "Can't convert kg (mass) to m (length)."},
        {"5 furlongs to usd",
         "Unknown unit \u201cfurlongs\u201d."},  // the first unit is judged first
        {"5 c to kg", "Can't convert \u00b0C (temperature) to kg (mass)."},
    };
    for (const auto& [request, sentence] : cases) EXPECT_EQ(refusal(request), sentence) << request;
}

TEST(UnitsTest, NotARequest) {
    // These give no outcome rather than a refusal. A number needs a digit before its point,
    // exponents are not read, a trailing full stop spoils the unit, and digits outside ASCII, here
    // an Arabic-Indic three, do not count.
    for (const char* text : {"", "   ", "10 km", "km to mi", ".5 km to m", "10 km to mi.",
                             "10 km into mi", "1e3 m to km", "report.pdf", "\u0663 km to m"})
        EXPECT_FALSE(AssistUnits::convert(text)) << text;
}

TEST(UnitsTest, LostDigitsMarkTheAnswerApproximate) {
    // Approximate is separate from rounded: 10 km to mi is rounded at 20 places but lost no digits
    // on the way. Times 1000 only moves the exponent, whereas 38 nines times 9 needs 39 digits. In
    // the last case 36 nines minus 273.15 has 36 digits before the point and two after, which just
    // fits in 38.
    const std::pair<std::string, bool> cases[] = {
        {"10 km to mi", false},
        {std::string(38, '9') + " m to mm", false},  // a longer exponent only
        {std::string(38, '7') + " in to m", true},   // the product is too long
        {std::string(38, '9') + " mi to m", true},
        {std::string(41, '7') + " m to m", true},      // the amount typed is too long
        {std::string(38, '7') + "000 m to m", false},  // only zeros dropped
        {"0." + std::string(44, '3') + " c to k", true},
        {std::string(38, '9') + " c to f", true},  // the product by 9 is too long
        {std::string(36, '9') + " k to c", false},
    };
    for (const auto& [request, approximate] : cases) {
        const Conversion c = converted(request.c_str());
        EXPECT_EQ(c.approximate, approximate) << request;
        // Both texts are compared with the flag in both directions, so an exact answer that
        // carries the warning fails as well.
        EXPECT_EQ(c.display.ends_with("; approximate)"), approximate) << request;
        EXPECT_EQ(
            c.detail.find("Approximate: more digits than the decimal keeps.") != std::string::npos,
            approximate)
            << request;
    }
}

TEST(UnitsTest, HugeAmountsAreNotANumberNotWrapped) {
    // The amount is just under 10^158, and 2^60 bytes per EiB lifts the result to about 10^176.
    const std::string request = std::string(38, '9') + std::string(120, '0') + " eib to b";
    const Conversion c = converted(request.c_str());
    // converted() has already required a Conversion, so the overflow shows in the value and not as
    // a refusal.
    EXPECT_TRUE(c.value.isNaN());
}

}  // namespace
}  // namespace tarnix::numeric
