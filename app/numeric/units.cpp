/*
 * Turns a typed request such as "5 km to mi" into a converted amount, a refusal with its reason,
 * or nothing when the text is not such a request. The text is trimmed, lower-cased and matched
 * against one pattern; the number is then read as a Decimal and both unit words are looked up in
 * tables built once and shared by all calls. Two units of one dimension are converted through
 * their factors, or by formula for temperatures. Two flags travel along to the answer's wording:
 * `lost` for digits beyond the 38 a Decimal holds, `rounded` for a division that did not end.
 */
#include "numeric/units.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tarnix::numeric {

namespace {

// Units convert only within one dimension. Bits have no entry here, because resolve refuses them
// before any lookup.
enum class Dimension { length, mass, bytes, temperature };
enum class Scale { celsius, fahrenheit, kelvin };

const char* nameOf(Dimension d) {
    switch (d) {
        case Dimension::length:
            return "length";
        case Dimension::mass:
            return "mass";
        case Dimension::bytes:
            return "bytes";
        case Dimension::temperature:
            return "temperature";
    }
    return "";
}

// `scale` is set for temperatures alone, and convert picks the formula path by it. Every other
// unit needs a factor other than zero, since the target's factor is a divisor.
struct Unit {
    std::string symbol;
    Dimension dimension;
    Decimal factor;  // in metres, grams or bytes; zero for temperatures
    std::optional<Scale> scale;
};

constexpr int kPlaces = 20;  // the precision of every inexact answer
const std::string kCapClause = "Decimal, at most " + std::to_string(kPlaces) + " decimal places";

// For literals known to parse: the optional is read unchecked, so a malformed text here would be
// undefined behaviour.
Decimal dec(const char* text) {
    return *Decimal::parse(text);
}

// Exact for the powers used here: the largest, 1024^6 = 1152921504606846976, has 19 digits, well
// within 38.
Decimal power(int base, int exponent) {
    Decimal p = Decimal::fromInt(1);
    for (int i = 0; i < exponent; ++i) p = p * Decimal::fromInt(base);
    return p;
}

// The vocabulary of unit words and the request pattern. All words are in lower case because
// convert lower-cases the text before looking anything up; an entry with a capital would never be
// found.
struct Tables {
    std::unordered_map<std::string, Unit> catalogue;
    // These words are kept out of the catalogue, so that they are refused with advice instead of
    // being silently read as ×1000 or ×1024.
    std::unordered_set<std::string> ambiguousBytes{"kb", "mb", "gb", "tb", "pb", "eb"};
    std::unordered_set<std::string> networkUnits{"bps",  "kbps", "mbps",  "gbps", "tbps",
                                                 "bit",  "bits", "kbit",  "mbit", "gbit",
                                                 "tbit", "baud", "kbaud", "mbits"};
    // "pound" and "pounds" are absent on purpose of meaning: the catalogue reads them as mass.
    std::unordered_set<std::string> currencies{
        "usd",  "eur",   "gbp",     "jpy",  "cny",   "inr",    "cad",    "aud",
        "chf",  "krw",   "sek",     "nok",  "dkk",   "rub",    "brl",    "mxn",
        "zar",  "hkd",   "sgd",     "nzd",  "try",   "pln",    "thb",    "idr",
        "myr",  "php",   "vnd",     "aed",  "sar",   "ils",    "dollar", "dollars",
        "euro", "euros", "yen",     "yuan", "rupee", "rupees", "franc",  "francs",
        "won",  "krona", "bitcoin", "btc",  "eth",   "cent",   "cents"};
    // Null when the pattern failed to compile, and convert then answers nothing to every request.
    std::unique_ptr<icu::RegexPattern> pattern;

    // Stores a copy of the unit under each word. emplace keeps an existing entry, so a word given
    // to two units stays with the first one added.
    void add(std::string symbol, Dimension dimension, Decimal factor,
             std::initializer_list<const char*> words, std::optional<Scale> scale = std::nullopt) {
        const Unit unit{std::move(symbol), dimension, factor, scale};
        for (const char* w : words) catalogue.emplace(w, unit);
    }

    Tables() {
        using D = Dimension;
        add("m", D::length, dec("1"), {"m", "meter", "metre", "meters", "metres"});
        add("km", D::length, dec("1000"),
            {"km", "kilometer", "kilometre", "kilometers", "kilometres"});
        add("cm", D::length, dec("0.01"),
            {"cm", "centimeter", "centimetre", "centimeters", "centimetres"});
        add("mm", D::length, dec("0.001"),
            {"mm", "millimeter", "millimetre", "millimeters", "millimetres"});
        // The micro sign U+00B5 and the Greek mu U+03BC look alike but are different characters,
        // and lower-casing does not merge them, so both spellings are listed.
        add("\u00b5m", D::length, dec("0.000001"),
            {"um", "\u00b5m", "\u03bcm", "micrometer", "micrometre", "micrometers", "micrometres"});
        add("in", D::length, dec("0.0254"), {"in", "inch", "inches"});
        add("ft", D::length, dec("0.3048"), {"ft", "foot", "feet"});
        add("yd", D::length, dec("0.9144"), {"yd", "yard", "yards"});
        add("mi", D::length, dec("1609.344"), {"mi", "mile", "miles"});
        add("nmi", D::length, dec("1852"), {"nmi"});
        add("g", D::mass, dec("1"), {"g", "gram", "grams"});
        add("kg", D::mass, dec("1000"), {"kg", "kilogram", "kilograms"});
        add("mg", D::mass, dec("0.001"), {"mg", "milligram", "milligrams"});
        add("lb", D::mass, dec("453.59237"), {"lb", "lbs", "pound", "pounds"});
        add("oz", D::mass, dec("28.349523125"), {"oz", "ounce", "ounces"});
        // "B" arrives here as "b", which is why the single letter means byte and not bit.
        add("B", D::bytes, dec("1"), {"b", "byte", "bytes"});
        add("KiB", D::bytes, power(1024, 1), {"kib", "kibibyte", "kibibytes"});
        add("MiB", D::bytes, power(1024, 2), {"mib", "mebibyte", "mebibytes"});
        add("GiB", D::bytes, power(1024, 3), {"gib", "gibibyte", "gibibytes"});
        add("TiB", D::bytes, power(1024, 4), {"tib", "tebibyte", "tebibytes"});
        add("PiB", D::bytes, power(1024, 5), {"pib", "pebibyte", "pebibytes"});
        add("EiB", D::bytes, power(1024, 6), {"eib", "exbibyte", "exbibytes"});
        add("kilobyte", D::bytes, power(1000, 1), {"kilobyte", "kilobytes"});
        add("megabyte", D::bytes, power(1000, 2), {"megabyte", "megabytes"});
        add("gigabyte", D::bytes, power(1000, 3), {"gigabyte", "gigabytes"});
        add("terabyte", D::bytes, power(1000, 4), {"terabyte", "terabytes"});
        add("petabyte", D::bytes, power(1000, 5), {"petabyte", "petabytes"});
        add("exabyte", D::bytes, power(1000, 6), {"exabyte", "exabytes"});
        // Temperatures have no common factor because their zeros differ, so the factor stays zero
        // and the scale chooses a formula.
        add("\u00b0C", D::temperature, Decimal(), {"c", "\u00b0c", "celsius", "centigrade", "degc"},
            Scale::celsius);
        add("\u00b0F", D::temperature, Decimal(), {"f", "\u00b0f", "fahrenheit", "degf"},
            Scale::fahrenheit);
        add("K", D::temperature, Decimal(), {"k", "\u00b0k", "kelvin", "degk"}, Scale::kelvin);

        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        // Group 1 is the number, groups 2 and 3 are the units. White space before the first unit
        // is optional ("5km to mi") but required around "in" or "to", so "5 in in cm" still reads
        // as inches to centimetres. Digits and parentheses are allowed inside a unit word for the
        // sake of "kb(1024)".
        pattern.reset(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8(
                "^([+-]?(?:\\d[\\d,_]*)(?:\\.\\d+)?)\\s*([\u00b0\u00b5\u03bca-z]["
                "\u00b0\u00b5\u03bca-z0-9()]*)"
                "\\s+(?:in|to)\\s+([\u00b0\u00b5\u03bca-z][\u00b0\u00b5\u03bca-z0-9()]*)$"),
            0, parseError, status));
        if (U_FAILURE(status)) pattern.reset();
    }
};

// Built on the first call. C++ makes that initialisation thread-safe, and the tables are only read
// afterwards, so calls on several threads can share them.
const Tables& tables() {
    static const Tables t;
    return t;
}

// Why a unit word is refused, or the unit it names.
using Resolved = std::variant<Unit, std::string>;

// The power to which 1000 or 1024 is raised: 'g' gives 3, so a gigabyte is 1000^3 and a GiB
// 1024^3. Callers pass the first letter of a word from `ambiguousBytes`, which never gives 0.
int bytePower(char prefix) {
    switch (prefix) {
        case 'k':
            return 1;
        case 'm':
            return 2;
        case 'g':
            return 3;
        case 't':
            return 4;
        case 'p':
            return 5;
        case 'e':
            return 6;
    }
    return 0;
}

// The unambiguous word to suggest for ×1000. Each one must also be in the catalogue, or the advice
// in resolve would lead to an unknown unit.
const char* decimalByteWord(char prefix) {
    switch (prefix) {
        case 'k':
            return "kilobyte";
        case 'm':
            return "megabyte";
        case 'g':
            return "gigabyte";
        case 't':
            return "terabyte";
        case 'p':
            return "petabyte";
        case 'e':
            return "exabyte";
    }
    return "";
}

// Changes an ASCII letter only, so a text that starts with a multi-byte character passes through
// whole.
std::string upperFirst(std::string s) {
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

// "kb(1024)", "mb(1000)": a byte unit whose base is written out.
std::optional<Unit> explicitByte(const std::string& word) {
    const std::size_t open = word.rfind('(');
    // Finding "(" also proves that the word is not empty, so back() is allowed. A parenthesis at
    // the start leaves no prefix and is rejected.
    if (open == std::string::npos || open == 0 || word.back() != ')') return std::nullopt;
    const std::string prefix = word.substr(0, open);
    // For "kb(1024)" the parenthesis is at 2 and the size is 8, so four characters are taken from
    // position 3: "1024".
    const std::string base = word.substr(open + 1, word.size() - open - 2);
    if (!tables().ambiguousBytes.contains(prefix) || (base != "1000" && base != "1024"))
        return std::nullopt;
    const char letter = prefix[0];
    const int exponent = bytePower(letter);
    if (base == "1024") {
        return Unit{
            upperFirst(std::string(1, letter)) + "iB", Dimension::bytes, power(1024, exponent), {}};
    }
    // The base is written into the symbol, so the answer shows which reading of "kb" was used.
    return Unit{
        std::string(1, letter) + "B\u00d71000", Dimension::bytes, power(1000, exponent), {}};
}

bool endsWith(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Gives a unit or a sentence ready to show as the refusal. For "kb" the sentence offers KiB,
// kilobyte and the two written-out forms, all of which this function accepts.
Resolved resolve(const std::string& word) {
    const Tables& t = tables();
    if (std::optional<Unit> unit = explicitByte(word)) return *unit;
    if (t.ambiguousBytes.contains(word)) {
        const char letter = word[0];
        return word + " is ambiguous between decimal (\u00d71000) and binary (\u00d71024). Write " +
               upperFirst(std::string(1, letter)) + "iB for \u00d71024, " +
               decimalByteWord(letter) + " for \u00d71000, or " + word + "(1024) / " + word +
               "(1000).";
    }
    // The ending catches rates that the list does not name, such as "pbps".
    if (t.networkUnits.contains(word) || endsWith(word, "bps"))
        return "Tarnix doesn't convert bits or network rates (\u201c" + word + "\u201d).";
    if (t.currencies.contains(word))
        return "Tarnix doesn't convert currencies (\u201c" + word + "\u201d).";
    if (auto it = t.catalogue.find(word); it != t.catalogue.end()) return it->second;
    return "Unknown unit \u201c" + word + "\u201d.";
}

std::string plain(const Decimal& d) {
    std::string text = d.toString();
    if (text.find_first_of("eE") != std::string::npos)
        text = d.rounded(kPlaces, Decimal::Rounding::plain).toString();
    return text;
}

// quotient = dividend ÷ divisor, rounded to 20 places unless it is exact
// (the quotient times the divisor gives back the dividend, to the last digit).
Decimal divideChecked(const Decimal& dividend, const Decimal& divisor, bool& rounded) {
    bool inexact = false;
    Decimal q = Decimal::quotient(dividend, divisor, &inexact);
    if (divisor.isZero() || inexact) {
        q = q.rounded(kPlaces, Decimal::Rounding::plain);
        rounded = true;
    }
    return q;
}

// The exact operations of a conversion; each notes in `lost` when the
// 38-digit decimal had to drop digits.
Decimal times(const Decimal& a, const Decimal& b, bool& lost) {
    return Decimal::product(a, b, &lost);
}
Decimal plus(const Decimal& a, const Decimal& b, bool& lost) {
    return Decimal::sum(a, b, &lost);
}
Decimal minus(const Decimal& a, const Decimal& b, bool& lost) {
    return Decimal::sum(a, -b, &lost);
}

// Writes the same facts twice: `display` on one line with the notes in parentheses, `detail` as
// separate lines. A pound in ounces starts both with "1 lb = 16 oz". `how` begins in lower case
// for the first form and is capitalised for the second.
AssistUnits::Conversion compose(const Decimal& value, const Unit& from, const Decimal& result,
                                const Unit& to, const std::string& how, bool rounded,
                                bool approximate) {
    const std::string roundedNote = "rounded to " + std::to_string(kPlaces) + " decimal places";
    const std::string line =
        plain(value) + " " + from.symbol + " = " + plain(result) + " " + to.symbol;
    AssistUnits::Conversion c;
    c.value = result;
    c.rounded = rounded;
    c.approximate = approximate;
    c.display = line + " (" + how + "; " + kCapClause + (rounded ? "; " + roundedNote : "") +
                (approximate ? "; approximate" : "") + ")";
    c.detail = line + "\n" + upperFirst(how) + "\n" + kCapClause + "." +
               (rounded ? " Rounded to " + std::to_string(kPlaces) + " decimal places." : "") +
               (approximate ? " Approximate: more digits than the decimal keeps." : "") +
               " Not a currency conversion.";
    return c;
}

// States the factor only in numbers from the tables, never as a rounded quotient. Metres to
// kilometres is turned round to "1 km = 1000 m", and miles to feet, where neither factor is 1,
// stays a fraction: "1 mi = 1609.344/0.3048 ft".
std::string factorPhrase(const Unit& from, const Unit& to) {
    const Decimal one = Decimal::fromInt(1);
    // Tested first so that equal units read "1 = 1" even under two names, as with kb(1000) and
    // kilobyte.
    if (from.factor == to.factor) return "exact factor 1 " + from.symbol + " = 1 " + to.symbol;
    if (to.factor == one)
        return "exact factor 1 " + from.symbol + " = " + plain(from.factor) + " " + to.symbol;
    if (from.factor == one)
        return "exact factor 1 " + to.symbol + " = " + plain(to.factor) + " " + from.symbol;
    return "exact factor 1 " + from.symbol + " = " + plain(from.factor) + "/" + plain(to.factor) +
           " " + to.symbol;
}

// Multiplies before dividing, so that at most one step has a quotient to round. `lost` comes in by
// value, already set if the typed number had too many digits, and the product may set it too.
AssistUnits::Conversion convertByFactors(const Decimal& value, const Unit& from, const Unit& to,
                                         bool lost) {
    const Decimal product = times(value, from.factor, lost);
    bool rounded = false;
    const Decimal result = divideChecked(product, to.factor, rounded);
    return compose(value, from, result, to, factorPhrase(from, to), rounded, lost);
}

// Both units must have a scale, which convert checks first. Each formula multiplies before it
// divides, to keep the only inexact step last: 212 °F to kelvin is 180 * 5 = 900, / 9 = 100, +
// 273.15 = 373.15.
AssistUnits::Conversion convertTemperature(const Decimal& v, const Unit& from, const Unit& to,
                                           bool lost) {
    const Decimal n9 = Decimal::fromInt(9), n5 = Decimal::fromInt(5), n32 = Decimal::fromInt(32);
    const Decimal absolute = dec("273.15");
    bool rounded = false;
    // Stays as it is when both scales are the same, since no branch below matches.
    Decimal result = v;
    std::string formula = "n = n";
    const Scale a = *from.scale, b = *to.scale;
    if (a == Scale::celsius && b == Scale::fahrenheit) {
        // A division by 5 always ends in decimal, so 37 °C gives 333 / 5 = 66.6 and then exactly
        // 98.6. The divisions by 9 below often do not end.
        result = plus(divideChecked(times(v, n9, lost), n5, rounded), n32, lost);
        formula = "(C * 9/5) + 32";
    } else if (a == Scale::celsius && b == Scale::kelvin) {
        result = plus(v, absolute, lost);
        formula = "C + 273.15";
    } else if (a == Scale::fahrenheit && b == Scale::celsius) {
        result = divideChecked(times(minus(v, n32, lost), n5, lost), n9, rounded);
        formula = "(F - 32) * 5/9";
    } else if (a == Scale::fahrenheit && b == Scale::kelvin) {
        result =
            plus(divideChecked(times(minus(v, n32, lost), n5, lost), n9, rounded), absolute, lost);
        formula = "(F - 32) * 5/9 + 273.15";
    } else if (a == Scale::kelvin && b == Scale::celsius) {
        result = minus(v, absolute, lost);
        formula = "K - 273.15";
    } else if (a == Scale::kelvin && b == Scale::fahrenheit) {
        result =
            plus(divideChecked(times(minus(v, absolute, lost), n9, lost), n5, rounded), n32, lost);
        formula = "(K - 273.15) * 9/5 + 32";
    }
    return compose(v, from, result, to, "formula " + formula, rounded, lost);
}

// White space and line breaks, as trimmed around a request.
bool isSpaceOrBreak(UChar32 c) {
    // These are control characters, which the Unicode separator categories below do not include.
    // The no-break space is a space separator and is trimmed through them.
    if (c == '\t' || c == '\n' || c == 0x0b || c == 0x0c || c == '\r' || c == 0x85) return true;
    const std::int8_t type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// The number of a request with its grouping taken out, in plain "." form.
// Underscores group digits. A comma groups thousands only when every comma
// has exactly three digits after it ("1,000", "12,345,678"); a single comma
// with any other number of digits after it, and no point, is the decimal
// mark ("1,5", "12,50"), as the rest of the program reads such numbers.
// Anything else ("1,000,5", "1,5.25") is not a number.
std::optional<std::string> plainNumber(std::string number) {
    // Removed before the commas are measured, so an underscore does not count towards the three
    // digits of a group.
    std::erase(number, '_');
    const std::size_t point = number.find('.');
    // Without a point this takes the whole text. Commas need no check after the point, where the
    // pattern allows digits only.
    const std::string whole = number.substr(0, point);
    std::size_t commas = 0;
    bool grouped = true;
    // For "12,345,678" the commas are at 2 and 6, so the groups measure 6 - 2 - 1 = 3 and 10 - 6 -
    // 1 = 3.
    for (std::size_t at = whole.find(','); at != std::string::npos; at = whole.find(',', at + 1)) {
        ++commas;
        const std::size_t next = whole.find(',', at + 1);
        const std::size_t group = (next == std::string::npos ? whole.size() : next) - at - 1;
        if (group != 3) grouped = false;
    }
    if (commas == 0 || grouped) {
        std::erase(number, ',');
        return number;
    }
    if (commas > 1 || point != std::string::npos) return std::nullopt;
    // Exactly one comma and no point are left at this stage, so "12,50" becomes "12.50".
    number[number.find(',')] = '.';
    return number;
}

}  // namespace

// An empty result means that the text does not read as a conversion, a Refused that it does but
// cannot be answered. The number is read before the units, so a malformed number gives nothing
// even when a unit is unknown too.
std::optional<AssistUnits::Outcome> AssistUnits::convert(std::string_view text) {
    const Tables& t = tables();
    if (!t.pattern) return std::nullopt;
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    int32_t begin = 0, end = s.length();
    while (begin < end && isSpaceOrBreak(s.char32At(begin))) begin = s.moveIndex32(begin, 1);
    // Steps back by code points, so a character stored as two UTF-16 units is never cut in half.
    while (end > begin && isSpaceOrBreak(s.char32At(s.moveIndex32(end, -1))))
        end = s.moveIndex32(end, -1);
    if (begin == end) return std::nullopt;
    s = icu::UnicodeString(s, begin, end - begin);
    // The pattern and the tables know lower case only. The root locale keeps "I" becoming "i",
    // which Turkish rules would change. Case is lost here, so "Mb" and "MB" are both the ambiguous
    // "mb".
    s.toLower(icu::Locale::getRoot());

    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to `s` without copying it, so `s` must stay alive and unchanged until the
    // groups are read.
    std::unique_ptr<icu::RegexMatcher> m(t.pattern->matcher(s, status));
    if (U_FAILURE(status) || !m->matches(status) || U_FAILURE(status)) return std::nullopt;
    std::string number = utf8(m->group(1, status));
    const std::string fromWord = utf8(m->group(2, status));
    const std::string toWord = utf8(m->group(3, status));
    // One check covers the three groups, because ICU calls do nothing once the status holds an
    // error.
    if (U_FAILURE(status)) return std::nullopt;
    const std::optional<std::string> plain = plainNumber(std::move(number));
    if (!plain) return std::nullopt;
    bool lost = false;
    const std::optional<Decimal> value = Decimal::parse(*plain, &lost);
    if (!value) return std::nullopt;

    // The source unit is settled first, so when both words are bad only its reason is shown.
    const Resolved from = resolve(fromWord);
    if (const std::string* why = std::get_if<std::string>(&from)) return Refused{*why};
    const Resolved to = resolve(toWord);
    if (const std::string* why = std::get_if<std::string>(&to)) return Refused{*why};
    const Unit& a = std::get<Unit>(from);
    const Unit& b = std::get<Unit>(to);
    if (a.dimension != b.dimension) {
        return Refused{"Can't convert " + a.symbol + " (" + nameOf(a.dimension) + ") to " +
                       b.symbol + " (" + nameOf(b.dimension) + ")."};
    }
    // The dimensions are equal by now, so either both units have a scale or neither has, and a
    // temperature's zero factor never reaches the division.
    if (a.scale && b.scale) return convertTemperature(*value, a, b, lost);
    return convertByFactors(*value, a, b, lost);
}

}  // namespace tarnix::numeric
