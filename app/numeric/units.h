// AssistUnits: exact conversion of requests such as "10 km to mi" between
// units of length, mass, bytes and temperature, in decimal with exact
// factors. A request either converts, is refused with a sentence saying why
// (currencies, bits and rates, byte units that could mean ×1000 or ×1024,
// unknown units, units of different kinds), or is not a conversion request
// at all (no outcome), so a caller can try other readings. Stateless; the
// tables and the pattern are built once and may be read from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "numeric/decimal.h"

namespace tarnix::numeric {

struct AssistUnits {
    struct Conversion {
        Decimal value;         // the converted amount, rounded to 20 places when inexact
        bool rounded = false;  // that rounding took place
        // Digits were lost to the decimal's 38 (in the amount typed or on the
        // way), so the value is not exact and says so.
        bool approximate = false;
        std::string display;  // one line: request, result, factor or formula, precision
        std::string detail;   // three lines: result; factor or formula; precision remark
        bool operator==(const Conversion&) const = default;
    };
    struct Refused {
        std::string sentence;  // a whole sentence for the user
        bool operator==(const Refused&) const = default;
    };
    using Outcome = std::variant<Conversion, Refused>;

    // The outcome of one line of text (UTF-8), or nothing when it is not a
    // number, a unit, "in" or "to", and another unit. In the number "_"
    // groups digits and "," groups thousands when three digits follow each
    // one; a single "," before any other count of digits is the decimal
    // mark ("1,5 kg" is one and a half kilograms).
    static std::optional<Outcome> convert(std::string_view text);
};

}  // namespace tarnix::numeric
