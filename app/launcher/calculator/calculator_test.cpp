/*
 * Feeds typed lines to the calculator's static functions and compares the answers with literal
 * expectations. Accepted lines are checked for the text shown and for whether an exact decimal
 * came with it, refused lines for the failure kind and the name it carries. Separate tests cover
 * overflow of the decimal range, the display of plain doubles and the filter for files-mode
 * queries. The tests share no state, so their order does not matter.
 */
#include "launcher/calculator/calculator.h"

#include <gtest/gtest.h>

namespace tarnix::launcher {
namespace {

using Kind = Calculator::Failure::Kind;

// Wraps a 7 in `depth` pairs of parentheses: nested(2) is "((7))". The tables use it on both sides
// of the nesting limit, where 41 pairs evaluate and 42 give tooDeep. A negative depth would turn
// into a huge unsigned length.
std::string nested(int depth) {
    return std::string(depth, '(') + "7" + std::string(depth, ')');
}

// Expressions and what they show; exact answers carry their decimal.
TEST(CalculatorTest, Displays) {
    // `text` is a std::string so that the table owns what nested() returns. `exact` means that a
    // decimal must be present, whatever the rounding note says: 1/3 is cut to 20 places and still
    // counts as exact.
    struct Case {
        std::string text;
        const char* display;
        bool exact;
    };
    // Powers group from the right, so 2^3^2 is 2^9 = 512 and not 8^2 = 64, and a leading sign
    // binds tighter than a power, so -2^2 is (-2)^2 = 4. A percent sign with an operand after it
    // is a remainder; otherwise it divides by 100 regardless of what stands to the left, so 200 +
    // 10% is 200 + 0.1 and not 220.
    const Case cases[] = {
        // precedence and associativity
        {"0.1+0.2", "0.3", true},
        {"2+3*4", "14", true},
        {"(2+3)*4", "20", true},
        {"10-4-3", "3", true},
        {"64/4/2", "8", true},
        {"2^3^2", "512 (approximate)", false},
        {"-2^2", "4 (approximate)", false},
        {"--3", "3", true},
        {"+-+3", "-3", true},
        // grouping and the operator signs
        {"1,000 × 2", "2000", true},
        {"1_000.5 + 0,5", "1005.5", true},  // a comma is grouping, never a point
        {"1,000.5", "1000.5", true},
        {"12 ÷ 4", "3", true},
        {"2x3", "6", true},
        {"2 X 3", "6", true},
        {"2 × 3", "6", true},
        {"2 x sin(0)", "0 (approximate)", false},
        {".5 + 5.", "5.5", true},
        // division and its rounding note
        {"1/3", "0.33333333333333333333 (rounded to 20 decimal places)", true},
        {"1/8", "0.125", true},
        {"1/3*3", "0.99999999999999999999 (rounded to 20 decimal places)", true},
        {"2/3", "0.66666666666666666667 (rounded to 20 decimal places)", true},
        {"0.000000000000000000001", "0 (rounded to 20 decimal places)", true},
        // powers, functions and constants
        {"2^10", "1024 (approximate)", false},
        {"10^15", "1e+15 (approximate)", false},
        {"0.00000000001^1", "1e-11 (approximate)", false},
        {"sqrt(2)", "1.4142135624 (approximate)", false},
        {"pi", "3.1415926536 (approximate)", false},
        {"\u03c0", "3.1415926536 (approximate)", false},
        {"\u03a0", "3.1415926536 (approximate)", false},  // lower-cased first
        {"tau / 2", "3.1415926536 (approximate)", false},
        {"SQRT(16)", "4 (approximate)", false},
        {"log2(8)", "3 (approximate)", false},
        {"exp(0)", "1 (approximate)", false},
        {"log(1000)", "3 (approximate)", false},
        {"round(2.5)", "3", true},
        {"round(-2.5)", "-3", true},
        {"floor(-2.5)", "-3", true},
        {"ceil(-2.5)", "-2", true},
        {"abs(-3)", "3", true},
        {"round(pi)", "3 (approximate)", false},
        {"-2.5 * 2^1", "-5 (approximate)", false},
        // percentages and remainders
        {"50%", "0.5", true},
        {"200 + 10%", "200.1", true},
        {"15% of 80", "12", true},
        {"(10%) of 50", "5", true},
        {"+10% of 50", "5", true},
        {"10% of 50 + 5", "10", true},
        {"10 % 3", "1", true},
        {"10%3", "1", true},
        {"-7 % 3", "-1", true},
        {"7.5 % 2", "1.5", true},
        // nesting: 41 parentheses are accepted
        {nested(41), "7", true},
        // unit conversions answer in their own words
        {"10 mi in km",
         "10 mi = 16.09344 km (exact factor 1 mi = 1609.344/1000 km; Decimal, at most 20 decimal "
         "places)",
         true},
        // Exact while the decimal holds every digit; beyond that, approximate.
        {"9999999999999999999 * 9999999999999999999", "99999999999999999980000000000000000001",
         true},
        {"99999999999999999999 * 99999999999999999999", "1e+40 (approximate)", false},
        {"100000000000000000000000000000000000000 + 0.5", "1e+38 (approximate)", false},
        // Literals past 38 significant digits: exact only while nothing but
        // zeros was dropped.
        {"123456789012345678901234567890123456789", "1.23457e+38 (approximate)", false},
        {"1234567890123456789012345678901234567891234", "1.23457e+42 (approximate)", false},
        {"0.123456789012345678901234567890123456789012345", "0.123456789 (approximate)", false},
        {"123456789012345678901234567890123456789 - 1", "1.23457e+38 (approximate)", false},
        {"12345678901234567890123456789012345678000", "12345678901234567890123456789012345678000",
         true},
        {"99999999999999999999999999999999999999 mi to m",
         "99999999999999999999999999999999999999 mi = "
         "160934400000000000000000000000000000000000 m (exact factor 1 mi = 1609.344 m; Decimal, "
         "at "
         "most 20 decimal places; approximate)",
         false},
    };
    for (const Case& c : cases) {
        const Calculator::Outcome o = Calculator::evaluate(c.text);
        const auto* r = std::get_if<Calculator::Result>(&o);
        // The message is built only when the assertion fails, so std::get<Failure> is not reached
        // for a result, where it would throw. Failing here ends the whole test; the EXPECT lines
        // let the remaining rows run.
        ASSERT_TRUE(r) << c.text << " failed with " << int(std::get<Calculator::Failure>(o).kind);
        EXPECT_EQ(r->display, c.display) << c.text;
        EXPECT_EQ(r->decimal.has_value(), c.exact) << c.text;
    }
    // Adding 0.1 and 0.2 as doubles gives 0.30000000000000004, so the strict comparison of `value`
    // with 0.3 holds only if it is derived from the decimal sum.
    const auto sum = std::get<Calculator::Result>(Calculator::evaluate("0.1+0.2"));
    EXPECT_EQ(sum.decimal->toString(), "0.3");
    EXPECT_EQ(sum.value, 0.3);
    // The decimal is the value itself, not its rounded display.
    EXPECT_EQ(std::get<Calculator::Result>(Calculator::evaluate("1/3")).decimal->toString(),
              "0.33333333333333333333");
}

TEST(CalculatorTest, Failures) {
    struct Case {
        std::string text;
        Kind kind;
        const char* name;
    };
    // Where two failures compete, the row fixes the winner: foo(1/0) reports the division by zero
    // in the argument, not the unknown name. Signs count toward the nesting limit as parentheses
    // do, hence tooDeep for 200 minus signs. `name` must stay empty except for an unknown
    // function, given in lower case, and a refused conversion.
    const Case cases[] = {
        {"", Kind::empty, ""},
        {"   ", Kind::empty, ""},
        {"\t\u3000", Kind::empty, ""},
        {"(1+2", Kind::syntax, ""},
        {"1 +", Kind::syntax, ""},
        {"10 %", Kind::syntax, ""},
        {"1e3", Kind::syntax, ""},
        {"-10% of 50", Kind::syntax, ""},
        {"3 of 4", Kind::syntax, ""},
        {"2 x (3)", Kind::syntax, ""},
        {"2 xyz(3)", Kind::syntax, ""},
        {"2pi", Kind::syntax, ""},
        {"2(3)", Kind::syntax, ""},
        {",5", Kind::syntax, ""},
        {"1..2", Kind::syntax, ""},
        {"1\n+1", Kind::syntax, ""},
        {"5 % 0", Kind::divisionByZero, ""},
        {"1/0", Kind::divisionByZero, ""},
        {"1/(2-2)", Kind::divisionByZero, ""},
        {"pi/0", Kind::divisionByZero, ""},
        {"foo(1/0)", Kind::divisionByZero, ""},
        {"sqrt(-1)", Kind::notFinite, ""},
        {"ln(0)", Kind::notFinite, ""},
        {"10^400", Kind::notFinite, ""},
        {"foo(1)", Kind::unknownFunction, "foo"},
        {"abc", Kind::unknownFunction, "abc"},
        {"ABC + 1", Kind::unknownFunction, "abc"},
        {nested(42), Kind::tooDeep, ""},
        {std::string(200, '-') + "1", Kind::tooDeep, ""},
        {"5 kg to m", Kind::conversionRefused, "Can't convert kg (mass) to m (length)."},
    };
    for (const Case& c : cases) {
        const Calculator::Outcome o = Calculator::evaluate(c.text);
        const auto* f = std::get_if<Calculator::Failure>(&o);
        ASSERT_TRUE(f) << c.text << " gave " << std::get<Calculator::Result>(o).display;
        EXPECT_EQ(f->kind, c.kind) << c.text;
        EXPECT_EQ(f->name, c.name) << c.text;
    }
}

TEST(CalculatorTest, DecimalOverflowIsNotFinite) {
    // Exact products past the decimal range end as not finite, never wrapped.
    const std::string huge = "1" + std::string(100, '0');
    // The product would be 10^200, which a double could still hold (its limit is near 1.8 ×
    // 10^308). The expected failure therefore means that there is no approximate answer here,
    // unlike the 1e+40 row in the Displays table.
    const auto o = Calculator::evaluate(huge + " * " + huge);
    ASSERT_TRUE(std::holds_alternative<Calculator::Failure>(o));
    EXPECT_EQ(std::get<Calculator::Failure>(o).kind, Kind::notFinite);
}

TEST(CalculatorTest, FormatOfDoubles) {
    // Several rows sit where the format changes: 999999999999999 is still written plainly while
    // 1e15 switches to "%g", and 1e-11 does too, since ten fraction digits would show it as 0.
    // 123456.7 must not go through "%g", whose six digits would give 123457. Negative zero loses
    // its sign.
    const std::pair<double, const char*> cases[] = {
        {4.0, "4"},
        {-0.0, "0"},
        {1.5, "1.5"},
        {-2.25, "-2.25"},
        {1e15, "1e+15"},
        {1e-11, "1e-11"},
        {123456.7, "123456.7"},
        {2.0 / 3.0, "0.6666666667"},
        {999999999999999.0, "999999999999999"},
        {1.5e20, "1.5e+20"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(Calculator::format(value), text) << value;
}

TEST(CalculatorTest, LooksLikeExpression) {
    // An operator between operands is enough, but not required: a function call or a parenthesised
    // number also qualifies.
    for (const char* yes :
         {"3+4", "2x3", "sqrt(2)", "(5)", "1920 x 1080", "-5+1", ".5*2", "pi*2", "4÷2"})
        EXPECT_TRUE(Calculator::looksLikeExpression(yes)) << yes;
    // Some of these would evaluate, yet must be refused because they are more likely names or
    // dates: 1/2/2024 is a valid chain of divisions, and 12, -5 and pi are complete answers
    // already. Compare -5 with -5+1 and pi with pi*2 in the list above.
    for (const char* no : {"", "   ", "12", "-5", "pi", "2024-05-01", "1/2/2024", "1.2.3",
                           "10 km to mi", "report.pdf", "x+1", "tax 2+2"})
        EXPECT_FALSE(Calculator::looksLikeExpression(no)) << no;
}

}  // namespace
}  // namespace tarnix::launcher
