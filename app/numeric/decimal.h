// Decimal: an exact base-10 number of up to 38 significant digits, shared by
// the calculator, the unit conversion and the assistant's amounts.
//
// The value is sign × mantissa × 10^exponent with an unsigned 128-bit
// mantissa below 10^38 and an exponent in [-128, 127]. Sums, products and
// quotients are rounded to 38 significant digits, halves away from zero.
// Every operation checks its range: a result too large to hold (or a division
// by zero) is the not-a-number value, never a wrapped mantissa; a result too
// close to zero to hold rounds to the smallest step, 10^-128. Not-a-number
// spreads through every later operation. Values are kept in one canonical
// form (no trailing zeros in the mantissa while the exponent allows), so two
// equal numbers compare equal field by field. A plain value, safe to copy
// and to use from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnix::numeric {

class Decimal {
  public:
    __extension__ typedef unsigned __int128 Mantissa;  // GCC's 128-bit integer
    static constexpr int kMaxDigits = 38;
    static constexpr int kMinExponent = -128;
    static constexpr int kMaxExponent = 127;

    // How `rounded` treats the dropped digits: `plain` rounds halves away from
    // zero, `down` goes towards minus infinity, `up` towards plus infinity.
    enum class Rounding { plain, down, up };

    Decimal() = default;  // zero
    static Decimal fromInt(std::int64_t value);
    static Decimal notANumber();
    // `[+-]? digits [. digits]` in ASCII, "." as the point ('.5' and '5.' read);
    // more than 38 significant digits are rounded (`inexact`, when given, is
    // set when a digit other than zero was lost). Nothing for any other text
    // or a number beyond the range.
    static std::optional<Decimal> parse(std::string_view text, bool* inexact = nullptr);
    // The shortest decimal that reads back as the double (rounded to 38
    // digits); not-a-number for infinities and NaN.
    static Decimal fromDouble(double value);

    bool isNaN() const { return nan_; }
    bool isZero() const { return !nan_ && mantissa_ == 0; }
    bool isNegative() const { return negative_; }  // false for zero and not-a-number
    Mantissa mantissa() const { return mantissa_; }
    int exponent() const { return exponent_; }

    Decimal operator-() const;
    Decimal abs() const { return negative_ ? -*this : *this; }
    // The sum and the product; `inexact`, when given, is set when digits
    // were lost to the 38-digit rounding (and left alone otherwise).
    static Decimal sum(const Decimal& a, const Decimal& b, bool* inexact = nullptr);
    static Decimal product(const Decimal& a, const Decimal& b, bool* inexact = nullptr);
    // The quotient (not-a-number when `b` is zero); `inexact` as above, set
    // too when the division does not end within 38 digits.
    static Decimal quotient(const Decimal& a, const Decimal& b, bool* inexact = nullptr);
    friend Decimal operator+(const Decimal& a, const Decimal& b) { return sum(a, b); }
    friend Decimal operator-(const Decimal& a, const Decimal& b) { return sum(a, -b); }
    friend Decimal operator*(const Decimal& a, const Decimal& b) { return product(a, b); }
    friend Decimal operator/(const Decimal& a, const Decimal& b) { return quotient(a, b); }

    // The value rounded to `scale` digits after the point.
    Decimal rounded(int scale, Rounding mode) const;

    // The nearest double (infinite when out of its range; NaN for not-a-number).
    double toDouble() const;
    // Plain digits: an optional "-", the integer digits and, when there is a
    // fraction, "." and its digits without trailing zeros; no grouping, no
    // exponent. "NaN" for not-a-number.
    std::string toString() const;

    // A hash of the canonical form: equal values hash alike, so a value can
    // key a hash map (running sums per value).
    std::size_t hash() const;

    // Equal values (not-a-number equals nothing, itself included).
    friend bool operator==(const Decimal& a, const Decimal& b) {
        return !a.nan_ && !b.nan_ && a.mantissa_ == b.mantissa_ && a.exponent_ == b.exponent_ &&
               a.negative_ == b.negative_;
    }

  private:
    struct Wide;
    static Decimal make(Wide magnitude, std::int64_t exponent, bool negative,
                        bool* inexact = nullptr);

    Mantissa mantissa_ = 0;
    int exponent_ = 0;
    bool negative_ = false;
    bool nan_ = false;
};

}  // namespace tarnix::numeric

// Values key hash maps by `hash()` (running sums per value).
template <>
struct std::hash<tarnix::numeric::Decimal> {
    std::size_t operator()(const tarnix::numeric::Decimal& d) const noexcept { return d.hash(); }
};
