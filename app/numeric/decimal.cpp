/*
 * Decimal arithmetic on a sign, a 128-bit mantissa below 10^38 and a power of ten. Sums and
 * products are worked out exactly in the 256-bit Wide, quotients digit by digit, and make() then
 * rounds and brings the result to one normal form, on which hash() depends. Errors travel as
 * not-a-number through the arithmetic, while parse() answers with an empty optional. The inexact
 * flags are only ever set, never cleared, so one flag can gather the loss over a chain of
 * operations if the caller starts it at false.
 */
#include "numeric/decimal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>

namespace tarnix::numeric {

namespace {

using U128 = Decimal::Mantissa;
using U64 = std::uint64_t;

// Ends at 10^38, the largest power of ten that fits in 128 bits; one more entry would wrap.
constexpr std::array<U128, 39> makePowers() {
    std::array<U128, 39> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
    return p;
}
constexpr std::array<U128, 39> kPow10 = makePowers();
constexpr U128 kLimit = kPow10[38];  // every mantissa stays below this

}  // namespace

// An unsigned 256-bit number in four 64-bit limbs, least significant first:
// wide enough for a product of two mantissas and for a mantissa shifted by
// 39 places, so no intermediate step of the arithmetic can wrap.
struct Decimal::Wide {
    std::array<U64, 4> limb{};

    Wide() = default;
    explicit Wide(U128 v) {
        limb[0] = static_cast<U64>(v);
        limb[1] = static_cast<U64>(v >> 64);
    }
    bool isZero() const { return (limb[0] | limb[1] | limb[2] | limb[3]) == 0; }
    // The upper limbs are tested first because low() ignores them.
    bool fitsMantissa() const { return limb[2] == 0 && limb[3] == 0 && low() < kLimit; }
    U128 low() const { return (static_cast<U128>(limb[1]) << 64) | limb[0]; }

    // Compares from the most significant limb down; the first difference decides.
    friend bool operator<(const Wide& a, const Wide& b) {
        for (int i = 3; i >= 0; --i) {
            if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i];
        }
        return false;
    }
    // Callers keep the result below 2^256.
    Wide& operator+=(const Wide& b) {
        U128 carry = 0;
        for (int i = 0; i < 4; ++i) {
            const U128 s = static_cast<U128>(limb[i]) + b.limb[i] + carry;
            limb[i] = static_cast<U64>(s);
            carry = s >> 64;
        }
        return *this;
    }
    // Callers keep b <= *this.
    Wide& operator-=(const Wide& b) {
        U64 borrow = 0;
        for (int i = 0; i < 4; ++i) {
            const U64 x = limb[i], y = b.limb[i];
            const U64 d = x - y - borrow;
            // Limbs that are equal borrow too when the limb below has borrowed.
            borrow = (x < y || (x == y && borrow)) ? 1 : 0;
            limb[i] = d;
        }
        return *this;
    }
    // Callers keep the result below 2^256.
    void mulSmall(U64 m) {
        U128 carry = 0;
        for (int i = 0; i < 4; ++i) {
            const U128 p = static_cast<U128>(limb[i]) * m + carry;
            limb[i] = static_cast<U64>(p);
            carry = p >> 64;
        }
    }
    // Divides in place; returns the remainder.
    U64 divSmall(U64 d) {
        // Long division from the top limb. rem stays below d, so each partial quotient fits in 64
        // bits.
        U128 rem = 0;
        for (int i = 3; i >= 0; --i) {
            const U128 cur = (rem << 64) | limb[i];
            limb[i] = static_cast<U64>(cur / d);
            rem = cur % d;
        }
        return static_cast<U64>(rem);
    }
    // Schoolbook multiplication of two 64-bit halves each. The largest step, (2^64 - 1)^2 plus two
    // more values of 2^64 - 1, is exactly 2^128 - 1, so p cannot wrap.
    static Wide product(U128 a, U128 b) {
        const U64 a0 = static_cast<U64>(a), a1 = static_cast<U64>(a >> 64);
        const U64 b0 = static_cast<U64>(b), b1 = static_cast<U64>(b >> 64);
        Wide r;
        const U64 as[2] = {a0, a1}, bs[2] = {b0, b1};
        for (int i = 0; i < 2; ++i) {
            U128 carry = 0;
            for (int j = 0; j < 2; ++j) {
                const U128 p = static_cast<U128>(as[i]) * bs[j] + r.limb[i + j] + carry;
                r.limb[i + j] = static_cast<U64>(p);
                carry = p >> 64;
            }
            // Row i is the first to reach limb i + 2, so the carry is stored, not added.
            r.limb[i + 2] = static_cast<U64>(carry);
        }
        return r;
    }
};

// The one place every result passes: rounds the magnitude to 38 digits
// (halves away from zero), rounds away what lies below 10^-128, and gives
// not-a-number when the exponent cannot hold the value.
Decimal Decimal::make(Wide magnitude, std::int64_t exponent, bool negative, bool* inexact) {
    // Only the most significant dropped digit decides the rounding, so the
    // digits are dropped all at once and the value rounded once.
    auto dropDigits = [&](std::int64_t count) {
        // Ends up as the digit dropped last, the most significant one. Dropping two from 1249
        // takes 9, then 4, and leaves 12; rounding digit by digit would go through 125 to 13.
        U64 last = 0;
        for (std::int64_t i = 0; i < count; ++i) {
            if (magnitude.isZero()) {
                // More places are dropped than there are digits, so the leading dropped digit is a
                // zero: 7 with two places dropped gives 0, not 1.
                last = 0;
                break;
            }
            last = magnitude.divSmall(10);
            if (last != 0 && inexact) *inexact = true;
        }
        exponent += count;
        if (last >= 5) magnitude += Wide(1);
    };
    std::int64_t excess = 0;
    for (Wide probe = magnitude; !probe.fitsMantissa(); probe.divSmall(10)) ++excess;
    // The larger of both needs is taken, so the limit on digits and the limit on the exponent
    // share a single rounding.
    const std::int64_t drop = std::max(excess, std::int64_t(kMinExponent) - exponent);
    if (drop > 0) dropDigits(drop);
    if (!magnitude.fitsMantissa()) dropDigits(1);  // the rounding carried to 10^38
    Decimal d;
    U128 m = magnitude.low();
    // Zero leaves before a sign or exponent is stored, so a negative value rounded to nothing
    // equals plain zero.
    if (m == 0) return d;
    // Digits beyond the exponent's reach are held as trailing zeros of the
    // mantissa when they fit there.
    while (exponent > kMaxExponent && m < kLimit / 10) {
        m *= 10;
        --exponent;
    }
    if (exponent > kMaxExponent) return notANumber();
    // Strips trailing zeros, so 1.50 and 1.5 end up with the same fields.
    while (exponent < kMaxExponent && m % 10 == 0) {
        m /= 10;
        ++exponent;
    }
    d.mantissa_ = m;
    d.exponent_ = static_cast<int>(exponent);
    d.negative_ = negative;
    return d;
}

Decimal Decimal::fromInt(std::int64_t value) {
    const bool negative = value < 0;
    // -(value + 1) cannot overflow, even for the most negative value.
    const U128 magnitude = negative ? U128(-(value + 1)) + 1 : U128(value);
    return make(Wide(magnitude), 0, negative);
}

Decimal Decimal::notANumber() {
    Decimal d;
    d.nan_ = true;
    return d;
}

// Reads an optional sign, digits and at most one point; blanks and exponents such as "1e5" are
// refused, while ".5" and "5." pass. "-0.0120" collects mantissa 120 with exponent -4, which
// make() reduces to 12 and -3. On failure the caller's flag is left alone.
std::optional<Decimal> Decimal::parse(std::string_view text, bool* inexact) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    U128 m = 0;
    int significant = 0;
    std::int64_t exponent = 0;
    bool anyDigit = false, point = false, roundUp = false, dropped = false, lost = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            if (point) return std::nullopt;
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        anyDigit = true;
        const int digit = c - '0';
        // Leading zeros do not use up any of the kMaxDigits places.
        if (significant == 0 && digit == 0) {
            if (point) --exponent;  // a leading zero after the point
            continue;
        }
        if (significant < kMaxDigits) {
            m = m * 10 + static_cast<U128>(digit);
            ++significant;
            if (point) --exponent;
        } else {
            // Past 38 digits only the first dropped digit decides the rounding.
            if (!dropped) roundUp = digit >= 5;
            dropped = true;
            lost = lost || digit != 0;
            // A digit dropped before the point still counts as a place; one dropped after it
            // changes nothing in the scale.
            if (!point) ++exponent;
        }
    }
    if (!anyDigit) return std::nullopt;
    Wide w(m);
    if (roundUp) w += Wide(1);
    // Starts from the digits lost while reading, and make() may add its own loss. Dropped zeros do
    // not count as a loss.
    bool shortened = lost;
    const Decimal d = make(w, exponent, negative, &shortened);
    if (d.isNaN()) return std::nullopt;
    if (shortened && inexact) *inexact = true;
    return d;
}

// Hashes the stored fields, which works because make() gives equal values equal fields. Every
// not-a-number gets the same hash.
std::size_t Decimal::hash() const {
    if (nan_) return 0x9e3779b97f4a7c15u;
    const auto low = static_cast<std::uint64_t>(mantissa_);
    const auto high = static_cast<std::uint64_t>(mantissa_ >> 64);
    std::size_t h = std::hash<std::uint64_t>{}(low);
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15u + (h << 6) + (h >> 2); };
    mix(std::hash<std::uint64_t>{}(high));
    mix(std::hash<int>{}(exponent_));
    mix(negative_ ? 1u : 0u);
    return h;
}

Decimal Decimal::fromDouble(double value) {
    if (!std::isfinite(value)) return notANumber();
    // Fixed notation is needed because parse() takes no exponent, and it can be long: the largest
    // double has 309 digits and the smallest 324 decimals.
    char buffer[400];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) return notANumber();
    // Going through the shortest text that reads back as the same double turns 0.1 into exactly
    // 0.1, not into its long binary expansion.
    return parse(std::string_view(buffer, static_cast<std::size_t>(end - buffer)))
        .value_or(notANumber());
}

Decimal Decimal::operator-() const {
    Decimal d = *this;
    // Zero keeps its sign, so negation cannot create a second kind of zero.
    if (!d.nan_ && d.mantissa_ != 0) d.negative_ = !d.negative_;
    return d;
}

// Brings both values to the smaller exponent, adds or subtracts exactly, and leaves the rounding
// to make(). For 1.5 + 0.25, 15 is widened to 150 at exponent -2 and the sum is 175, which is
// 1.75.
Decimal Decimal::sum(const Decimal& x, const Decimal& y, bool* inexact) {
    if (x.nan_ || y.nan_) return Decimal::notANumber();
    if (y.mantissa_ == 0) return x;
    if (x.mantissa_ == 0) return y;
    // a has the larger exponent; its mantissa is first widened exactly.
    const bool xFirst = x.exponent_ >= y.exponent_;
    const Decimal& a = xFirst ? x : y;
    const Decimal& b = xFirst ? y : x;
    U128 am = a.mantissa_;
    std::int64_t ae = a.exponent_;
    while (ae > b.exponent_ && am < kPow10[37]) {
        am *= 10;
        --ae;
    }
    const std::int64_t gap = ae - b.exponent_;
    // b lies below a hundredth of a's last digit: the sum rounds to a.
    if (gap > 39) {
        if (inexact) *inexact = true;
        return a;
    }
    Decimal::Wide wa(am), wb(b.mantissa_);
    // At most 10^38 times 10^39, or 10^77, which is still below 2^256.
    for (std::int64_t i = 0; i < gap; ++i) wa.mulSmall(10);
    if (a.negative_ == b.negative_) {
        wa += wb;
        return Decimal::make(wa, b.exponent_, a.negative_, inexact);
    }
    // With opposite signs the smaller magnitude is taken from the larger, as -= requires, and the
    // larger one gives the sign: 5 + (-7) becomes 7 - 5 with a minus.
    if (wa < wb) {
        wb -= wa;
        return Decimal::make(wb, b.exponent_, b.negative_, inexact);
    }
    wa -= wb;
    return Decimal::make(wa, b.exponent_, a.negative_, inexact);
}

// The exact product is below 10^76, so Wide holds it whole and make() does the only rounding.
Decimal Decimal::product(const Decimal& a, const Decimal& b, bool* inexact) {
    if (a.nan_ || b.nan_) return Decimal::notANumber();
    return Decimal::make(Decimal::Wide::product(a.mantissa_, b.mantissa_),
                         std::int64_t(a.exponent_) + b.exponent_, a.negative_ != b.negative_,
                         inexact);
}

// Long division: the whole part first, then one digit at a time until nothing remains or q has 38
// digits. For 1 / 8 the digits 1, 2 and 5 follow a whole part of 0, which gives 125 with exponent
// -3. Division by zero, 0 / 0 included, is not-a-number.
Decimal Decimal::quotient(const Decimal& a, const Decimal& b, bool* inexact) {
    if (a.nan_ || b.nan_ || b.mantissa_ == 0) return Decimal::notANumber();
    if (a.mantissa_ == 0) return Decimal();
    const U128 divisor = b.mantissa_;
    U128 q = a.mantissa_ / divisor;
    U128 r = a.mantissa_ % divisor;
    std::int64_t exponent = std::int64_t(a.exponent_) - b.exponent_;
    // The next quotient digit of the remainder: 10 × r may pass 2^128.
    auto nextDigit = [&]() {
        Decimal::Wide t(r);
        t.mulSmall(10);
        const Decimal::Wide d(divisor);
        U64 digit = 0;
        // r is below the divisor, so this runs at most nine times and what is left fits back into
        // r.
        while (!(t < d)) {
            t -= d;
            ++digit;
        }
        r = t.low();
        return digit;
    };
    // Zeros at the front leave q at 0 and only lower the exponent, so they cost no precision.
    while (r != 0 && q < kPow10[37]) {
        q = q * 10 + nextDigit();
        --exponent;
    }
    Decimal::Wide w(q);
    // Must come before the next line, where nextDigit() overwrites r and may bring it to 0.
    if (r != 0 && inexact) *inexact = true;
    if (r != 0 && nextDigit() >= 5) w += Decimal::Wide(1);
    return Decimal::make(w, exponent, a.negative_ != b.negative_, inexact);
}

Decimal Decimal::rounded(int scale, Rounding mode) const {
    if (nan_ || mantissa_ == 0 || exponent_ >= -scale) return *this;
    const std::int64_t drop = std::int64_t(-scale) - exponent_;
    U128 q = 0, r = mantissa_;
    bool half = false;
    // Past 38 places the whole mantissa is below half a unit, so q = 0 and half = false already
    // hold, and the power table is not read beyond its end.
    if (drop <= 38) {
        q = mantissa_ / kPow10[drop];
        r = mantissa_ % kPow10[drop];
        half = r >= kPow10[drop] / 2;
    }
    bool away = false;  // away from zero
    switch (mode) {
        case Rounding::plain:
            away = half;
            break;
        case Rounding::down:
            away = negative_ && r != 0;
            break;
        case Rounding::up:
            away = !negative_ && r != 0;
            break;
    }
    Wide w(q);
    if (away) w += Wide(1);
    return make(w, -scale, negative_);
}

double Decimal::toDouble() const {
    if (nan_) return std::numeric_limits<double>::quiet_NaN();
    if (mantissa_ == 0) return 0.0;
    double v;
    // Integers up to 2^53 and powers of ten up to 10^22 are exact as doubles. 123.45 is 12345 /
    // 100; multiplying by 0.01 would bring in a factor that is itself rounded.
    if (mantissa_ <= (U128(1) << 53) && exponent_ >= -22 && exponent_ <= 22) {
        // Both factors are exact doubles, so one operation rounds correctly.
        static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const double m = static_cast<double>(static_cast<U64>(mantissa_));
        v = exponent_ >= 0 ? m * kExact[exponent_] : m / kExact[-exponent_];
    } else {
        std::string text;
        for (U128 m = mantissa_; m != 0; m /= 10)
            text.insert(text.begin(), char('0' + int(m % 10)));
        text += 'e' + std::to_string(exponent_);
        const auto result = std::from_chars(text.data(), text.data() + text.size(), v);
        // from_chars leaves v unset when the value is out of range, so the result is chosen here
        // by the direction of the exponent.
        if (result.ec == std::errc::result_out_of_range)
            v = exponent_ > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative_ ? -v : v;
}

// Writes plain notation without an exponent: mantissa 1234 with exponent -2 gives "12.34", 12 with
// -3 gives "0.012", and 5 with 3 gives "5000". Apart from "NaN", parse() can read the result back.
std::string Decimal::toString() const {
    if (nan_) return "NaN";
    std::string digits;
    for (U128 m = mantissa_; m != 0; m /= 10)
        digits.insert(digits.begin(), char('0' + int(m % 10)));
    if (digits.empty()) return "0";
    std::string out = negative_ ? "-" : "";
    if (exponent_ >= 0) return out + digits + std::string(static_cast<std::size_t>(exponent_), '0');
    const std::size_t fraction = static_cast<std::size_t>(-exponent_);
    if (digits.size() > fraction) {
        out += digits.substr(0, digits.size() - fraction) + "." +
               digits.substr(digits.size() - fraction);
    } else {
        out += "0." + std::string(fraction - digits.size(), '0') + digits;
    }
    while (out.back() == '0') out.pop_back();
    // Only numbers with a point get this far, so the zeros of a whole number such as "5000" are
    // not trimmed.
    if (out.back() == '.') out.pop_back();
    return out;
}

}  // namespace tarnix::numeric
