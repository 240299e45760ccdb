/*
 * Works out one typed line of arithmetic, or a unit conversion, as a number with its display text
 * or as a failure, and guesses from a line's shape whether it is arithmetic. evaluate() offers the
 * trimmed line to the unit converter first; otherwise a lower-case copy goes through a
 * recursive-descent parser that computes while it reads. An intermediate value is an exact decimal
 * or a binary double, and one double operand makes the result a double. finish() turns the last
 * value into text that says whether it was rounded or is approximate. The parser's levels share
 * one text position, one nesting counter and the first failure.
 */
#include "launcher/calculator/calculator.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "numeric/units.h"

namespace tarnix::launcher {

namespace {

using numeric::Decimal;
using Kind = Calculator::Failure::Kind;

constexpr int kPlaces = 20;     // fraction digits of a rounded exact answer
// A parenthesis takes three levels, one each in parsePower(), parseUnary() and parsePrimary(). A
// number inside n parentheses meets its last check at a count of 3n + 2: 41 give 125, which
// passes, 42 give 128, which is refused. Each further sign or "^" in a chain costs one level.
constexpr int kMaxDepth = 127;  // nesting counter limit (41 parentheses)
constexpr char32_t kPi = U'\u03c0';

// One intermediate number. `exact` holds the decimal value; without it the
// value was computed in binary floating point and only `dbl` counts.
struct Value {
    std::optional<Decimal> exact;
    double dbl = 0;
    bool rounded = false;  // an exact value was rounded to 20 places on the way
    // Set by readNumber() alone. ofDecimal() and ofDouble() leave it false, so an arithmetic step
    // clears it, and parseTerm() takes "of" only behind a value that still carries it.
    bool percent = false;  // a percent literal not yet combined with anything

    static Value ofDecimal(const Decimal& d, bool rounded) {
        Value v;
        v.exact = d;
        // Filled beside the exact value so that a mixed step such as 2 * pi, or a function such as
        // sqrt, can go on in floating point.
        v.dbl = d.toDouble();
        v.rounded = rounded;
        return v;
    }
    static Value ofDouble(double d) {
        Value v;
        v.dbl = d;
        return v;
    }
};

// Spaces (the Unicode space separators) and tabs, trimmed around the line.
bool isBlank(UChar32 c) {
    // To Unicode a tab is a control character, not a space separator, hence its own test.
    return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

icu::UnicodeString trimmedBlank(std::string_view text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Both ends move by whole code points, so no surrogate pair is cut in half. A line of blanks
    // alone comes back empty.
    int32_t begin = 0, end = s.length();
    while (begin < end && isBlank(s.char32At(begin))) begin = s.moveIndex32(begin, 1);
    while (end > begin && isBlank(s.char32At(s.moveIndex32(end, -1)))) end = s.moveIndex32(end, -1);
    return icu::UnicodeString(s, begin, end - begin);
}

bool isNameLetter(char32_t c) {
    return (c >= 'a' && c <= 'z') || c == kPi;
}

// An exact operation stays exact while no digit is lost to the decimal's 38
// digits; one that would lose digits is answered in binary floating point
// and marked approximate, so a shortened number is never shown as exact.
Value binary(const Value& a, const Value& b,
             Decimal (*exact)(const Decimal&, const Decimal&, bool*),
             double (*approx)(double, double)) {
    if (a.exact && b.exact) {
        bool inexact = false;
        const Decimal d = exact(*a.exact, *b.exact, &inexact);
        // A NaN stays a decimal even when marked inexact, so that finish() meets it and refuses
        // it.
        if (!inexact || d.isNaN()) return Value::ofDecimal(d, a.rounded || b.rounded);
    }
    return Value::ofDouble(approx(a.dbl, b.dbl));
}

Decimal difference(const Decimal& x, const Decimal& y, bool* inexact) {
    return Decimal::sum(x, -y, inexact);
}

Value add(const Value& a, const Value& b) {
    return binary(a, b, &Decimal::sum, [](double x, double y) { return x + y; });
}
Value subtract(const Value& a, const Value& b) {
    return binary(a, b, &difference, [](double x, double y) { return x - y; });
}
Value multiply(const Value& a, const Value& b) {
    return binary(a, b, &Decimal::product, [](double x, double y) { return x * y; });
}

// One parse. A failure is kept in `failure_` (the first one met wins) and
// every level returns at once when it is set: no exception crosses the
// recursion, so even a refusal at the nesting limit costs no more than the
// parse that led there.
class Parser {
  public:
    explicit Parser(std::u32string s) : s_(std::move(s)) {}

    // The first failure met, once the parse has one.
    const std::optional<Calculator::Failure>& failure() const { return failure_; }

    // Sums and differences of terms, taken from the left: 10 - 3 - 2 is 7 - 2 = 5. It stops
    // without complaint at the first character it cannot use, so the caller must check what
    // follows: expectClose() for a group, atEnd() for the whole line.
    Value parseExpression() {
        Value v = parseTerm();
        for (;;) {
            // Tested before an operand is used: the empty Value that comes with a failure would
            // otherwise enter the sum as 0.
            if (failure_) return {};
            skipSpaces();
            if (atEnd()) break;
            const char32_t c = s_[i_];
            if (c != '+' && c != '-') break;
            ++i_;
            const Value right = parseTerm();
            if (failure_) return {};
            v = c == '+' ? add(v, right) : subtract(v, right);
        }
        return v;
    }

    void skipSpaces() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
    }
    bool atEnd() const { return i_ >= s_.size(); }

  private:
    // Returns a Value so that a level can leave with `return fail(...)`; what it holds means
    // nothing.
    Value fail(Kind kind, std::string name = {}) {
        if (!failure_) failure_ = Calculator::Failure{kind, std::move(name)};
        return {};
    }

    // Holds one level of the nesting counter while a level of the grammar runs.
    class Level {
      public:
        // Counts up after the tooDeep() test. The destructor counts down on every way out,
        // failures included, so groups side by side, as in (1)+(2), do not add up.
        explicit Level(int& depth) : depth_(depth) { ++depth_; }
        ~Level() { --depth_; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

      private:
        int& depth_;
    };
    bool tooDeep() const { return depth_ > kMaxDepth; }

    Value divide(const Value& a, const Value& b) {
        if (a.exact && b.exact) {
            if (b.exact->isZero()) return fail(Kind::divisionByZero);
            // Exact when the quotient times the divisor gives back the dividend
            // to the last digit, that is when the division ends within 38 digits.
            bool inexact = false;
            const Decimal q = Decimal::quotient(*a.exact, *b.exact, &inexact);
            if (!inexact) return Value::ofDecimal(q, a.rounded || b.rounded);
            // 1 / 3 becomes 0.33333333333333333333, a decimal marked as rounded; times 3 it is
            // 0.99999999999999999999 and still marked.
            return Value::ofDecimal(q.rounded(kPlaces, Decimal::Rounding::plain), true);
        }
        if (b.dbl == 0) return fail(Kind::divisionByZero);
        return Value::ofDouble(a.dbl / b.dbl);
    }

    Value modulo(const Value& a, const Value& b) {
        if (a.exact && b.exact) {
            if (b.exact->isZero()) return fail(Kind::divisionByZero);
            // For -7 % 3 the quotient is about -2.33; being negative it is rounded up to -2, and
            // -7 - (-2 * 3) = -1. Rounding down would give -3 and a remainder of 2.
            const Decimal q = *a.exact / *b.exact;
            // Truncated towards zero, so the remainder takes the left operand's sign.
            const Decimal whole =
                q.rounded(0, q.isNegative() ? Decimal::Rounding::up : Decimal::Rounding::down);
            // Going through multiply() and subtract() keeps the operands' rounded marks and turns
            // a step that would lose digits into a double.
            return subtract(
                Value::ofDecimal(*a.exact, a.rounded),
                multiply(Value::ofDecimal(whole, false), Value::ofDecimal(*b.exact, b.rounded)));
        }
        if (b.dbl == 0) return fail(Kind::divisionByZero);
        return Value::ofDouble(std::fmod(a.dbl, b.dbl));
    }

    // "of" at position p, not followed by a letter.
    bool ofAt(std::size_t p) const {
        return p + 1 < s_.size() && s_[p] == 'o' && s_[p + 1] == 'f' &&
               (p + 2 >= s_.size() || !isNameLetter(s_[p + 2]));
    }

    // Products, quotients, remainders and "of" have equal rank and are taken from the left: 8 / 2
    // * 4 is 16. Each right side comes from parsePower(), so "^" and signs bind tighter.
    Value parseTerm() {
        Value v = parsePower();
        for (;;) {
            if (failure_) return {};
            skipSpaces();
            if (atEnd()) break;
            const char32_t c = s_[i_];
            if (c == '*' || c == U'\u00d7') {
                ++i_;
                const Value right = parsePower();
                if (failure_) return {};
                v = multiply(v, right);
            } else if (c == '/' || c == U'\u00f7') {
                ++i_;
                const Value right = parsePower();
                if (failure_) return {};
                v = divide(v, right);
            } else if (c == '%') {
                const std::size_t sign = i_++;
                skipSpaces();
                if (atEnd()) {
                    // readNumber() has already taken a percent sign written directly behind the
                    // digits. One behind a blank, a group or a constant, as in "10 %" or "(5)%",
                    // comes here, and putting the position back leaves it for the caller to find
                    // unread.
                    i_ = sign;  // a trailing lone "%" is left over: unfinished
                    break;
                }
                const Value right = parsePower();
                if (failure_) return {};
                v = modulo(v, right);
            } else if (c == 'x') {
                // "x" multiplies unless it starts a word called as a function.
                std::size_t j = i_;
                while (j < s_.size() && isNameLetter(s_[j])) ++j;
                while (j < s_.size() && s_[j] == ' ') ++j;
                if (j < s_.size() && s_[j] == '(') break;
                // In "2xpi" the letters run to the end with no "(" behind them, so only the "x" is
                // stepped over and "pi" becomes the right side.
                ++i_;
                const Value right = parsePower();
                if (failure_) return {};
                v = multiply(v, right);
            } else if (ofAt(i_)) {
                // "20% of 50" is 0.2 * 50 = 10, while "5 of 3" is refused because 5 carries no
                // percent mark.
                if (!v.percent) return fail(Kind::syntax);
                i_ += 2;
                const Value right = parsePower();
                if (failure_) return {};
                v = multiply(v, right);
            } else {
                // "+", "-" and ")" belong to the levels above. There is no implied multiplication,
                // so the "pi" of "2pi" stays unread and ends as a syntax failure.
                break;
            }
        }
        return v;
    }

    // The exponent is read by parsePower() itself, so powers group from the right: 2^3^2 is 2^9 =
    // 512. The base is read by parseUnary(), so a minus in front binds tighter than "^": -2^2 is
    // (-2)^2 = 4.
    Value parsePower() {
        if (tooDeep()) return fail(Kind::tooDeep);
        Level level(depth_);
        Value base = parseUnary();
        if (failure_) return {};
        skipSpaces();
        if (!atEnd() && s_[i_] == '^') {
            ++i_;
            const Value exponent = parsePower();
            if (failure_) return {};
            // Worked out in doubles even for whole operands, so 2^3 is shown as "8 (approximate)".
            return Value::ofDouble(std::pow(base.dbl, exponent.dbl));
        }
        return base;
    }

    Value parseUnary() {
        if (tooDeep()) return fail(Kind::tooDeep);
        Level level(depth_);
        skipSpaces();
        if (!atEnd() && s_[i_] == '-') {
            ++i_;
            const Value inner = parseUnary();
            if (failure_) return {};
            if (inner.exact) return Value::ofDecimal(-*inner.exact, inner.rounded);
            return Value::ofDouble(-inner.dbl);
        }
        if (!atEnd() && s_[i_] == '+') {
            ++i_;
            return parseUnary();
        }
        return parsePrimary();
    }

    // Steps past the ")" that closes a group; false (and a syntax failure) without one.
    bool expectClose() {
        skipSpaces();
        if (atEnd() || s_[i_] != ')') {
            fail(Kind::syntax);
            return false;
        }
        ++i_;
        return true;
    }

    // Reads one operand: a group, a function call, a constant or a number. Anything else, such as
    // the ")" in "()", falls through to readNumber(), which finds no digit and reports a syntax
    // failure.
    Value parsePrimary() {
        if (tooDeep()) return fail(Kind::tooDeep);
        Level level(depth_);
        skipSpaces();
        if (atEnd()) return fail(Kind::syntax);
        if (s_[i_] == '(') {
            ++i_;
            Value inner = parseExpression();
            if (failure_ || !expectClose()) return {};
            return inner;
        }
        if (isNameLetter(s_[i_])) {
            const std::u32string name = readName();
            skipSpaces();
            if (!atEnd() && s_[i_] == '(') {
                ++i_;
                // The argument is worked out before the name is looked up, so foo(1/0) reports the
                // division by zero, not the unknown name.
                const Value argument = parseExpression();
                if (failure_ || !expectClose()) return {};
                return applyFunction(name, argument);
            }
            if (name == U"pi" || name == U"\u03c0") return Value::ofDouble(3.141592653589793);
            if (name == U"e") return Value::ofDouble(2.718281828459045);
            if (name == U"tau") return Value::ofDouble(6.283185307179586);
            return fail(Kind::unknownFunction, utf8(name));
        }
        return readNumber();
    }

    // Digits count behind the first letter, which makes "log2" one name. The caller has checked
    // that a letter stands here; at a digit the result would be empty.
    std::u32string readName() {
        const std::size_t start = i_;
        while (i_ < s_.size() &&
               (isNameLetter(s_[i_]) || (i_ > start && s_[i_] >= '0' && s_[i_] <= '9')))
            ++i_;
        return s_.substr(start, i_ - start);
    }

    // Gathers digits and one point for Decimal::parse(). Separators are dropped once a digit has
    // come, so "1,000" and "1_000" are both 1000. A second point or a letter ends the number, so
    // "1.2.3" leaves ".3" unread and "1e5" leaves "e5".
    Value readNumber() {
        skipSpaces();
        std::string text;
        bool digit = false, point = false;
        for (; i_ < s_.size(); ++i_) {
            const char32_t c = s_[i_];
            if (c >= '0' && c <= '9') {
                text += static_cast<char>(c);
                digit = true;
            } else if (c == ',' || c == '_') {
                if (!digit) return fail(Kind::syntax);
            } else if (c == '.' && !point) {
                text += '.';
                point = true;
            } else {
                break;
            }
        }
        if (!digit) return fail(Kind::syntax);
        bool lost = false;
        const std::optional<Decimal> d = Decimal::parse(text, &lost);
        if (!d) return fail(Kind::syntax);
        // A literal longer than the decimal's 38 digits is no longer the
        // number typed: it goes on approximate, as any lossy operation does.
        auto literal = [&](const Decimal& x) {
            return lost ? Value::ofDouble(x.toDouble()) : Value::ofDecimal(x, false);
        };
        if (percentSuffix()) {
            // percentSuffix() looks ahead without moving, so the sign is stepped over here. 20%
            // becomes 20 / 100 = 0.2.
            ++i_;
            Value v = literal(*d / Decimal::fromInt(100));
            v.percent = true;
            return v;
        }
        return literal(*d);
    }

    // Whether the "%" here is a percent sign (end, ")", an operator or "of"
    // behind it) rather than the remainder operator.
    bool percentSuffix() const {
        if (atEnd() || s_[i_] != '%') return false;
        std::size_t j = i_ + 1;
        while (j < s_.size() && (s_[j] == ' ' || s_[j] == '\t')) ++j;
        if (j >= s_.size()) return true;
        // "10% -3" has a minus behind the sign and is 0.1 - 3 = -2.9; "10%3" has a digit there and
        // is the remainder 1.
        switch (s_[j]) {
            case ')':
            case '*':
            case '+':
            case '-':
            case '/':
            case U'\u00d7':
            case U'\u00f7':
                return true;
            default:
                return ofAt(j);
        }
    }

    Value applyFunction(const std::u32string& name, const Value& x) {
        using R = Decimal::Rounding;
        // Shared by round, floor and ceil. An exact value is rounded as a decimal and stays exact,
        // so floor(7/2) is an exact 3. A rounded mark stays as well: floor(1/3) is 0 and still
        // carries it.
        auto rounding = [&](R mode, double (*approx)(double)) {
            if (x.exact) return Value::ofDecimal(x.exact->rounded(0, mode), x.rounded);
            return Value::ofDouble(approx(x.dbl));
        };
        if (name == U"abs") {
            if (x.exact) return Value::ofDecimal(x.exact->abs(), x.rounded);
            return Value::ofDouble(std::fabs(x.dbl));
        }
        if (name == U"round") return rounding(R::plain, [](double d) { return std::round(d); });
        if (name == U"floor") return rounding(R::down, [](double d) { return std::floor(d); });
        if (name == U"ceil") return rounding(R::up, [](double d) { return std::ceil(d); });
        double (*f)(double) = nullptr;
        if (name == U"sqrt")
            f = [](double d) { return std::sqrt(d); };
        else if (name == U"ln")
            f = [](double d) { return std::log(d); };
        else if (name == U"log")
            f = [](double d) { return std::log10(d); };
        else if (name == U"log2")
            f = [](double d) { return std::log2(d); };
        else if (name == U"sin")
            f = [](double d) { return std::sin(d); };
        else if (name == U"cos")
            f = [](double d) { return std::cos(d); };
        else if (name == U"tan")
            f = [](double d) { return std::tan(d); };
        else if (name == U"exp")
            f = [](double d) { return std::exp(d); };
        if (f == nullptr) return fail(Kind::unknownFunction, utf8(name));
        // These functions answer in floating point whatever the argument, so sqrt(4) is "2
        // (approximate)". No range is checked here: sqrt(-1) gives NaN and ln(0) minus infinity,
        // which finish() reports as notFinite.
        return Value::ofDouble(f(x.dbl));
    }

    static std::string utf8(const std::u32string& s) {
        std::string out;
        icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(s.data()),
                                      static_cast<int32_t>(s.size()))
            .toUTF8String(out);
        return out;
    }

    std::u32string s_;
    std::size_t i_ = 0;
    int depth_ = 0;
    std::optional<Calculator::Failure> failure_;
};

std::u32string lowerScalars(const icu::UnicodeString& trimmed) {
    icu::UnicodeString lower(trimmed);
    // The root locale makes lowering independent of the user's language; Turkish rules would turn
    // the "I" of "PI" into a dotless i, and the name would not be found.
    lower.toLower(icu::Locale::getRoot());
    // Counted after lowering, which can change the length. `out` is filled to its last element
    // with no room for a terminating zero, which ICU reports in `status` as a mere warning.
    std::u32string out(static_cast<std::size_t>(lower.countChar32()), U'\0');
    UErrorCode status = U_ZERO_ERROR;
    lower.toUTF32(reinterpret_cast<UChar32*>(out.data()), static_cast<int32_t>(out.size()), status);
    return out;
}

Calculator::Outcome finish(const Value& v) {
    if (v.exact) {
        if (v.exact->isNaN()) return Calculator::Failure{Kind::notFinite, {}};
        auto [display, rounded] = Calculator::formatDecimal(*v.exact);
        // Digits may have been dropped by a step on the way or by the display itself; the note is
        // the same for both.
        if (v.rounded || rounded)
            display += " (rounded to " + std::to_string(kPlaces) + " decimal places)";
        const double d = v.exact->toDouble();
        // A decimal can lie beyond a double's range. The double is then 0, and the decimal and its
        // text carry the answer.
        return Calculator::Result{std::isfinite(d) ? d : 0.0, std::move(display), v.exact};
    }
    if (!std::isfinite(v.dbl)) return Calculator::Failure{Kind::notFinite, {}};
    return Calculator::Result{v.dbl, Calculator::format(v.dbl) + " (approximate)", std::nullopt};
}

// Null when the pattern does not compile, which matchesWhole() and findsIn() treat as no match.
// The caller owns the result; looksLikeExpression() keeps its patterns in statics, compiled on the
// first call.
const icu::RegexPattern* compiled(const char* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError error;
    icu::RegexPattern* p =
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, error, status);
    if (U_FAILURE(status)) {
        delete p;
        return nullptr;
    }
    return p;
}

bool matchesWhole(const icu::RegexPattern* pattern, const icu::UnicodeString& s) {
    if (pattern == nullptr) return false;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(s, status));
    // The matcher is used only once its status is known to be good. The status is read again
    // afterwards because a match that broke off reports it there.
    return U_SUCCESS(status) && m->matches(status) && U_SUCCESS(status);
}

bool findsIn(const icu::RegexPattern* pattern, const icu::UnicodeString& s) {
    if (pattern == nullptr) return false;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(s, status));
    return U_SUCCESS(status) && m->find(0, status) && U_SUCCESS(status);
}

}  // namespace

Calculator::Outcome Calculator::evaluate(std::string_view text) {
    try {
        const icu::UnicodeString trimmed = trimmedBlank(text);
        if (trimmed.isEmpty()) return Failure{Kind::empty, {}};
        std::string line;
        trimmed.toUTF8String(line);
        // The converter gets the line with its letters' case kept. Without an outcome from it the
        // line is read as arithmetic.
        if (const std::optional<numeric::AssistUnits::Outcome> unit =
                numeric::AssistUnits::convert(line)) {
            if (const auto* refused = std::get_if<numeric::AssistUnits::Refused>(&*unit))
                return Failure{Kind::conversionRefused, refused->sentence};
            const auto& c = std::get<numeric::AssistUnits::Conversion>(*unit);
            const double d = c.value.toDouble();
            if (c.value.isNaN() || !std::isfinite(d)) return Failure{Kind::notFinite, {}};
            if (c.approximate) return Result{d, c.display, std::nullopt};
            return Result{d, c.display, c.value};
        }
        Parser parser(lowerScalars(trimmed));
        const Value v = parser.parseExpression();
        // Asked before atEnd(): a failed parse stops wherever it was, and the text left over would
        // hide the real reason behind a syntax failure.
        if (parser.failure()) return *parser.failure();
        parser.skipSpaces();
        if (!parser.atEnd()) return Failure{Kind::syntax, {}};
        return finish(v);
    } catch (...) {  // running out of memory: no answer
        return Failure{Kind::syntax, {}};
    }
}

std::string Calculator::format(double value) {
    // Holds the longest fixed form: a sign, the 309 digits of the largest double, the point and
    // ten places make 321.
    char buffer[400];
    // The bound keeps the cast within 64 bits and turns away infinities, which also equal their
    // own truncation.
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return std::to_string(static_cast<std::int64_t>(value));  // -0.0 prints "0"
    auto general = [&] {
        const auto r =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
        return std::string(buffer, r.ptr);
    };
    const auto r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 10);
    // A finite number printed with ten places has a point, so the trimming stops there and whole
    // digits stay: 0.5000000000 becomes 0.5.
    std::string fixed(buffer, r.ptr);
    while (!fixed.empty() && fixed.back() == '0') fixed.pop_back();
    if (!fixed.empty() && fixed.back() == '.') fixed.pop_back();
    // 1e-12 prints as 0.0000000000 and trims to "0"; six significant digits give "1e-12" instead.
    if ((fixed == "0" || fixed == "-0") && value != 0) return general();
    if (std::fabs(value) < 1e15) return fixed;
    return general();
}

std::pair<std::string, bool> Calculator::formatDecimal(const numeric::Decimal& value) {
    std::string text = value.toString();
    const std::size_t point = text.find('.');
    // 0.12345678901 squared has 22 fraction digits, two too many, so its text is shortened.
    // `value` itself is not changed, and finish() still hands on the full decimal.
    const bool tooLong =
        point != std::string::npos && text.size() - point - 1 > std::size_t(kPlaces);
    if (text.find_first_of("eE") == std::string::npos && !tooLong) return {text, false};
    return {value.rounded(kPlaces, Decimal::Rounding::plain).toString(), true};
}

bool Calculator::looksLikeExpression(std::string_view text) {
    static const icu::RegexPattern* const date = compiled("^\\d{1,4}[-/.]\\d{1,2}[-/.]\\d{1,4}$");
    static const icu::RegexPattern* const version = compiled("^\\d+(\\.\\d+){2,}$");
    static const icu::RegexPattern* const times = compiled("\\d\\s*x\\s*\\d");
    icu::UnicodeString s = trimmedBlank(text);
    s.toLower(icu::Locale::getRoot());
    if (s.isEmpty()) return false;
    // Only prefixes are compared: "pizza" passes as "pi" and is then turned down below for want of
    // an operator or a "(".
    static const char16_t* const starts[] = {u"sqrt(", u"abs(", u"round(", u"floor(", u"ceil(",
                                             u"ln(",   u"log(", u"log2(",  u"sin(",   u"cos(",
                                             u"tan(",  u"exp(", u"pi",     u"tau"};
    bool starting = false;
    for (const char16_t* start : starts)
        starting = starting || s.startsWith(icu::UnicodeString(start));
    const UChar first = s.charAt(0);
    starting = starting || (first >= '0' && first <= '9') || first == '(' || first == '+' ||
               first == '-' || first == '.';
    if (!starting) return false;
    // Shape decides here, not meaning: "8/2/2" looks like a date and is turned down, though the
    // parser would make it 2.
    if (matchesWhole(date, s) || matchesWhole(version, s)) return false;
    // The first character is left out so that a leading sign is no operator: "-5" is not an
    // expression, "5-3" and "-5+3" are.
    const icu::UnicodeString rest(s, s.moveIndex32(0, 1));
    for (const char16_t* op : {u"+", u"-", u"*", u"/", u"^", u"%", u"\u00d7", u"\u00f7"}) {
        if (rest.indexOf(icu::UnicodeString(op)) >= 0) return true;
    }
    // What remains is "3 x 4", where the x needs a digit on both sides, or a parenthesis anywhere,
    // as in "sqrt(9)". A bare "20" gives false.
    return findsIn(times, s) || s.indexOf(u'(') >= 0;
}

}  // namespace tarnix::launcher
