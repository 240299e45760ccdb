// Calculator: one typed line to a number and the text that shows it. The
// line is first offered to the unit conversion; otherwise it is read as
// arithmetic, exact in decimal wherever the operation allows (sums,
// products, quotients rounded to 20 places, remainders, percentages,
// rounding functions) and in binary floating point for powers, the other
// functions and the constants, whose answers are marked " (approximate)".
// Stateless and pure: called on every keystroke of the calculator mode and of
// files mode (through `looksLikeExpression` first).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "numeric/decimal.h"

namespace tarnix::launcher {

struct Calculator {
    struct Result {
        double value = 0;                         // the answer in binary floating point
        std::string display;                      // the text shown
        std::optional<numeric::Decimal> decimal;  // the exact answer; absent when approximate
        bool operator==(const Result&) const = default;
    };

    struct Failure {
        enum class Kind {
            unknownFunction,    // `name`: a name that is neither a function nor a constant (lower
                                // case)
            conversionRefused,  // `name`: the unit conversion's sentence saying why it refused
            empty,              // nothing but white space
            syntax,             // anything that does not parse
            divisionByZero,     // division or remainder by zero
            notFinite,          // infinite, not a number, or beyond the decimal range
            tooDeep,            // nested past the limit
        };
        Kind kind = Kind::syntax;
        std::string name;
        bool operator==(const Failure&) const = default;
    };

    using Outcome = std::variant<Result, Failure>;

    // The one entry point; never throws.
    static Outcome evaluate(std::string_view text);
    // Whether a files-mode query is worth evaluating: ordinary file names,
    // bare numbers, dates, versions and unit conversions are not.
    static bool looksLikeExpression(std::string_view text);
    // The display of an approximate number: integers plainly, else ten
    // fraction digits with trailing zeros dropped, "%g" for the very large
    // and the very small.
    static std::string format(double value);
    // The display of an exact number, rounded to 20 fraction digits when
    // longer; the flag says whether it was rounded.
    static std::pair<std::string, bool> formatDecimal(const numeric::Decimal& value);
};

}  // namespace tarnix::launcher
