/*
 * Turns the text of a query into words, negated words and filters held in a Query record.
 * Query::parse walks the text once from left to right: a token with a known key before its first
 * colon goes to parseFilter, and the others become atoms through addAtom. Folded and copied text
 * is appended to one fixed buffer in the record, and atoms and filters keep views into it, while
 * in:, repo: and on: values stay views of the caller's text, which must outlive them. Sizes and
 * dates become ranges with inclusive ends. A bad filter value is recorded by its position and
 * parsing goes on.
 */
#include "search/query.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>

#include "index/unicode.h"
#include "search/regex.h"

namespace tarnix::query {

namespace {

constexpr bool isWs(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
// Bytes outside A to Z pass unchanged, so the bytes of multi-byte UTF-8 characters are never
// altered.
constexpr char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// ASCII case-insensitive equality with a lower-case word.
bool equalsLower(std::string_view v, std::string_view lowerWord) {
    // Equal lengths are required before the loop, which indexes both views with the same i.
    if (v.size() != lowerWord.size()) return false;
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Only v is lowered, so a capital letter in lowerWord could never match.
        if (lowerAscii(v[i]) != lowerWord[i]) return false;
    }
    return true;
}

std::string_view trimSpaceTab(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return v;
}

// A value of 2 bytes or more written in double quotes loses them.
std::string_view removeQuotes(std::string_view v) {
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
    return v;
}

// Calls fn(piece) for each comma-separated piece of v; fn returns false to stop.
template <class Fn>
void forEachPiece(std::string_view v, Fn&& fn) {
    for (;;) {
        const std::size_t comma = v.find(',');
        // Without a comma, substr takes all that is left, so the last piece is delivered before
        // the return. "a,,b" gives "a", "" and "b", and an empty v gives one empty piece.
        if (!fn(v.substr(0, comma)) || comma == std::string_view::npos) return;
        v.remove_prefix(comma + 1);
    }
}

// ---------------------------------------------------------------- tokens

// End of the token that starts at `start`: a phrase (after an optional "!")
// ends after its closing quote; a plain token at the next whitespace, unless
// it holds `:"`, which carries it past the next double quote.
std::size_t tokenEnd(std::string_view t, std::size_t start) {
    const std::size_t n = t.size();
    std::size_t body = start;
    // A "!" followed by whitespace or by the end of the text is no negation and stays a plain
    // token.
    if (t[start] == '!' && start + 1 < n && !isWs(t[start + 1])) body = start + 1;
    if (t[body] == '"') {
        const std::size_t close = t.find('"', body + 1);
        // A phrase that is never closed runs to the end of the text.
        return close == std::string_view::npos ? n : close + 1;
    }
    std::size_t end = body;
    while (end < n && !isWs(t[end])) ++end;
    const std::size_t cq = t.find(":\"", body);
    // The search above covers the whole rest of the text, so this test accepts a hit only if both
    // of its bytes lie inside this token. In `path:"a b" c` the plain end is 7 and the hit is at
    // 4; the closing quote at 9 then moves the end to 10.
    if (cq != std::string_view::npos && cq + 2 <= end) {
        const std::size_t close = t.find('"', cq + 2);
        // The larger end wins because the closing quote may lie before the end already found:
        // `a:"b"c` stays one token of six bytes.
        end = std::max(end, close == std::string_view::npos ? n : close + 1);
    }
    return end;
}

bool isFilterKey(std::string_view key) {
    if (key.empty() || key.size() > kMaxKeyLen) return false;
    return std::any_of(kFilterKeys.begin(), kFilterKeys.end(),
                       [&](std::string_view k) { return equalsLower(key, k); });
}

// A token that starts a filter atom (one leading "!" allowed); "sem" is not
// one, so a sem: value runs over it.
bool isFilterToken(std::string_view tok) {
    if (!tok.empty() && tok.front() == '!') tok.remove_prefix(1);
    const std::size_t colon = tok.find(':');
    // Only the text before the first colon is tested, and an empty key fails in isFilterKey, so
    // ":x" starts no filter.
    return colon != std::string_view::npos && isFilterKey(tok.substr(0, colon));
}

// "sem:" (any case) not directly followed by a double quote takes the rest of
// the query up to the next filter token.
bool takesRestOfQuery(std::string_view body) {
    if (!body.empty() && body.front() == '!') body.remove_prefix(1);
    // A quoted value such as `sem:"red car"` is excluded because its own quotes bound it and
    // tokenEnd has already found its end.
    return body.size() >= 4 && equalsLower(body.substr(0, 3), "sem") && body[3] == ':' &&
           (body.size() == 4 || body[4] != '"');
}

struct KeyInfo {
    std::string_view key;
    FilterKind kind;
};
// "re" and "pathre" share one kind, so parse compares the key text again to tell parseFilter which
// of them was written.
constexpr std::array<KeyInfo, 18> kKeys = {{
    {"ext", FilterKind::ext},
    {"path", FilterKind::path},
    {"dm", FilterKind::dm},
    {"size", FilterKind::size},
    {"kind", FilterKind::kind},
    {"in", FilterKind::in},
    {"repo", FilterKind::repo},
    {"on", FilterKind::on},
    {"tag", FilterKind::tag},
    {"content", FilterKind::content},
    {"glob", FilterKind::glob},
    {"re", FilterKind::re},
    {"pathre", FilterKind::re},
    {"is", FilterKind::is},
    {"type", FilterKind::type},
    {"name", FilterKind::name},
    {"sort", FilterKind::sort},
    {"sem", FilterKind::sem},
}};

// ---------------------------------------------------------------- dates

constexpr std::int64_t kDay = 86'400;
constexpr std::int64_t kNsPerSec = 1'000'000'000;

// Integer division in C++ rounds towards zero, which would put times before 1970 on the wrong day.
// Here -1 second divided by 86400 gives day -1, not 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool isLeap(std::int64_t y) {
    // 2000 is a leap year because 400 divides it, and 1900 is not.
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

std::int64_t monthLength(std::int64_t y, std::int64_t m) {
    switch (m) {
        case 2:
            return isLeap(y) ? 29 : 28;
        case 4:
        case 6:
        case 9:
        case 11:
            return 30;
        default:
            return 31;
    }
}

// Counts days from 1970-01-01, which is day 0. The year is taken to start in March, so a leap day
// falls at the very end of it and does not shift the months before.
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2;
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    // The term 153 * month + 2 over 5 yields the days before each month counted from March: 0 for
    // March, 31 for April, 61 for May.
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the shifted year is 1969, so era is 4, yoe 369, doy 306 and doe 135080; 4 *
    // 146097 + 135080 - 719468 is 0.
    return era * 146'097 + doe - 719'468;
}

struct Date {
    std::int64_t y, m, d;
};

// Inverse of daysFromCivil, using the same March-based years and the same 400-year eras of 146097
// days.
Date civilFromDays(std::int64_t z) {
    z += 719'468;
    const std::int64_t era = floorDiv(z, 146'097);
    const std::int64_t doe = z - era * 146'097;
    // Takes the leap days out before dividing by 365. The last term matters on the final day of an
    // era: for doe 146096 the sum is 145999, which gives year 399, where 146000 would give 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the previous March-based year, so the civil year is one
    // higher for them.
    return {yoe + era * 400 + (m <= 2), m, d};
}

Date addDays(Date date, std::int64_t days) {
    // Going through day numbers carries over month and year ends: 2023-12-31 plus one day is
    // 2024-01-01.
    return civilFromDays(daysFromCivil(date.y, date.m, date.d) + days);
}

// The local calendar as the parser sees it: today's date and the UTC offset
// now. Without a usable local time, the UTC calendar.
struct LocalCalendar {
    Date today{};
    std::int64_t offset = 0;
    bool local = false;

    explicit LocalCalendar(std::int64_t secs) {
        std::tm tm{};
        const auto t = static_cast<std::time_t>(secs);
        if (localtime_r(&t, &tm) != nullptr) {
            // tm_year counts from 1900 and tm_mon from 0, while Date holds the full year and
            // months from 1 to 12.
            today = {std::int64_t{tm.tm_year} + 1900, std::int64_t{tm.tm_mon} + 1, tm.tm_mday};
            offset = tm.tm_gmtoff;
            local = true;
        } else {
            // offset stays 0 and local stays false here, which makes midnight work in UTC as well.
            today = civilFromDays(floorDiv(secs, kDay));
        }
    }

    // Gives the offset in force at the instant secs, which need not be today's. On failure off is
    // left as it was.
    static bool offsetAt(std::int64_t secs, std::int64_t& off) {
        std::tm tm{};
        const auto t = static_cast<std::time_t>(secs);
        if (localtime_r(&t, &tm) == nullptr) return false;
        off = tm.tm_gmtoff;
        return true;
    }

    // Local midnight of `date`: the start of the day at the UTC offset that
    // holds at that midnight, which differs from today's offset when a
    // daylight-saving change lies between them.
    std::int64_t midnight(Date date) const {
        if (!local) return Local::dayStart(0, date.y, date.m, date.d);
        // The first guess uses today's offset. With 7200 now and 3600 on the wanted date, the
        // guess is an hour early; the offset looked up at that guess is 3600, the next value is
        // right, and one more round confirms it.
        std::int64_t t = Local::dayStart(offset, date.y, date.m, date.d);
        std::int64_t prev = t;
        // The rounds are bounded because the guesses can alternate for good. If clocks jump from
        // 00:00 to 01:00, offset 0 leads to an instant that has 3600, and 3600 leads back to one
        // that has 0.
        for (int i = 0; i < 3; ++i) {
            std::int64_t off = 0;
            if (!offsetAt(t, off)) return t;
            const std::int64_t next = Local::dayStart(off, date.y, date.m, date.d);
            if (next == t) return t;
            prev = t;
            t = next;
        }
        // Midnight falls into a skipped hour: the day starts at the later one.
        return std::max(t, prev);
    }
};

std::optional<std::int64_t> toNs(std::int64_t secs) {
    std::int64_t ns = 0;
    // Nanoseconds in 64 bits reach about 292 years either side of 1970, so a date in the year 2500
    // is a valid calendar value but fails here.
    if (__builtin_mul_overflow(secs, kNsPerSec, &ns)) return std::nullopt;
    return ns;
}

// All digits, 1 to maxLen bytes.
std::optional<std::int64_t> digitsOnly(std::string_view v, std::size_t minLen, std::size_t maxLen) {
    // The callers allow at most four digits, so the sum below cannot overflow.
    if (v.size() < minLen || v.size() > maxLen) return std::nullopt;
    std::int64_t x = 0;
    for (char c : v) {
        if (!isDigit(c)) return std::nullopt;
        x = x * 10 + (c - '0');
    }
    return x;
}

// A calendar value: YYYY-MM or YYYY-MM-DD, as the range [from, to) of its days.
bool parseCalendar(std::string_view v, Date& from, Date& to) {
    std::array<std::string_view, 3> parts;
    std::size_t count = 0;
    for (;;) {
        // A fourth piece is refused before it would be written past the array, as in
        // "2024-01-02-03".
        if (count == parts.size()) return false;
        const std::size_t dash = v.find('-');
        parts[count++] = v.substr(0, dash);
        if (dash == std::string_view::npos) break;
        v.remove_prefix(dash + 1);
    }
    if (count < 2) return false;
    const auto y = digitsOnly(parts[0], 4, 4);
    const auto m = digitsOnly(parts[1], 1, 2);
    // The month is checked before monthLength sees it, because that function answers 31 for a
    // number that is no month.
    if (!y || !m || *m < 1 || *m > 12) return false;
    if (count == 2) {
        from = {*y, *m, 1};
        // December rolls into the next year: "2024-12" becomes 2024-12-01 up to, but not
        // including, 2025-01-01.
        to = *m == 12 ? Date{*y + 1, 1, 1} : Date{*y, *m + 1, 1};
        return true;
    }
    const auto d = digitsOnly(parts[2], 1, 2);
    if (!d || *d < 1 || *d > monthLength(*y, *m)) return false;
    from = {*y, *m, *d};
    to = addDays(from, 1);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- numbers

std::optional<std::int64_t> parseIntSlice(std::string_view text) noexcept {
    if (text.empty()) return std::nullopt;
    bool neg = false;
    if (text.front() == '+' || text.front() == '-') {
        neg = text.front() == '-';
        text.remove_prefix(1);
    }
    // A digit at both ends is what keeps the reads at i - 1 and i + 1 below inside the text when
    // an underscore is met.
    if (text.empty() || !isDigit(text.front()) || !isDigit(text.back())) return std::nullopt;
    std::int64_t x = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            // An underscore must stand between two digits: "1_000" is 1000, while "1__0" is
            // refused.
            if (!isDigit(text[i - 1]) || !isDigit(text[i + 1])) return std::nullopt;
            continue;
        }
        if (!isDigit(c)) return std::nullopt;
        // Accumulate negatively so that the minimum value fits.
        if (__builtin_mul_overflow(x, 10, &x) || __builtin_sub_overflow(x, c - '0', &x)) {
            return std::nullopt;
        }
    }
    if (neg) return x;
    // The lowest value has no positive counterpart, so "9223372036854775808" is refused while the
    // same digits after a minus sign are accepted.
    if (x == INT64_MIN) return std::nullopt;
    return -x;
}

std::optional<SizeNum> parseSizeNum(std::string_view text) noexcept {
    std::size_t i = 0;
    std::size_t dots = 0, digits = 0;
    while (i < text.size() && (isDigit(text[i]) || text[i] == '.')) {
        (text[i] == '.' ? dots : digits) += 1;
        ++i;
    }
    // At least one digit and at most one dot are needed: "1.5" passes, "." and "1.2.3" do not.
    if (digits == 0 || dots > 1) return std::nullopt;
    SizeNum out;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + i, out.number, std::chars_format::fixed);
    // The conversion must consume the whole numeric part; stopping early counts as a failure too.
    if (ec != std::errc() || end != text.data() + i) return std::nullopt;

    const std::string_view unit = text.substr(i);
    if (unit.empty()) return out;
    // Set for "b" as well, so that a lower bound written in bytes does not take over the unit of
    // the upper bound in parseSizeRange.
    out.unit = true;
    if (equalsLower(unit, "b")) {
        out.multiplier = 1;
    } else if (equalsLower(unit, "k") || equalsLower(unit, "kb")) {
        out.multiplier = 1024.0;
    } else if (equalsLower(unit, "m") || equalsLower(unit, "mb")) {
        out.multiplier = 1024.0 * 1024.0;
    } else if (equalsLower(unit, "g") || equalsLower(unit, "gb")) {
        out.multiplier = 1024.0 * 1024.0 * 1024.0;
    } else {
        return std::nullopt;
    }
    return out;
}

namespace {

std::optional<std::int64_t> sizeBytes(const SizeNum& s, double multiplier) {
    const double bytes = s.number * multiplier;
    // The limit lies below the largest 64-bit value, so the cast that follows is defined. Written
    // as a negated comparison, it would turn away a NaN too.
    if (!(bytes <= 9e18)) return std::nullopt;
    return static_cast<std::int64_t>(bytes);
}

}  // namespace

std::optional<Range> parseSizeRange(std::string_view v) noexcept {
    if (v.empty()) return std::nullopt;
    Range r;
    if (v.front() == '<' || v.front() == '>') {
        const auto s = parseSizeNum(v.substr(1));
        if (!s) return std::nullopt;
        const auto n = sizeBytes(*s, s->multiplier);
        if (!n) return std::nullopt;
        if (v.front() == '<') {
            // Both ends of a Range are inclusive, so the strict signs move by one byte: "<1k"
            // gives a max of 1023 and ">1k" a min of 1025.
            r.max = *n - 1;
        } else {
            r.min = *n + 1;
        }
        return r;
    }
    const std::size_t dots = v.find("..");
    if (dots == std::string_view::npos) {
        const auto s = parseSizeNum(v);
        if (!s) return std::nullopt;
        const auto n = sizeBytes(*s, s->multiplier);
        if (!n) return std::nullopt;
        // A plain size asks for that exact number of bytes; a fraction of a byte has been cut off
        // by sizeBytes.
        r.min = r.max = *n;
        return r;
    }
    const std::string_view a = v.substr(0, dots);
    const std::string_view b = v.substr(dots + 2);
    // One side may be left open, as in "5mb.." or "..5mb", but not both.
    if (a.empty() && b.empty()) return std::nullopt;
    std::optional<SizeNum> bs;
    if (!b.empty()) {
        // The upper bound is read first because the lower one may need its unit: "1..5mb" becomes
        // 1048576 to 5242880.
        bs = parseSizeNum(b);
        if (!bs) return std::nullopt;
        r.max = sizeBytes(*bs, bs->multiplier);
        if (!r.max) return std::nullopt;
    }
    if (!a.empty()) {
        const auto as = parseSizeNum(a);
        if (!as) return std::nullopt;
        // "1..5mb": a bare lower bound takes the upper bound's unit.
        const double mult = !as->unit && bs ? bs->multiplier : as->multiplier;
        r.min = sizeBytes(*as, mult);
        if (!r.min) return std::nullopt;
    }
    return r;
}

std::int64_t Local::dayStart(std::int64_t utcOffset, std::int64_t year, std::int64_t month,
                             std::int64_t day) noexcept {
    // The offset counts seconds east of UTC, so it is subtracted: at 3600 the local day 1970-01-01
    // starts at -3600.
    return daysFromCivil(year, month, day) * kDay - utcOffset;
}

std::optional<Range> parseDateRange(std::string_view value, std::int64_t now) noexcept {
    char cmp = 0;
    if (!value.empty() && (value.front() == '<' || value.front() == '>')) {
        cmp = value.front();
        value.remove_prefix(1);
    }
    // The limit equals the size of the array below, so lowering the value cannot write past it. A
    // lone "<" or ">" ends here as well, being empty once its sign is gone.
    if (value.empty() || value.size() > 16) return std::nullopt;
    std::array<char, 16> low{};
    for (std::size_t i = 0; i < value.size(); ++i) low[i] = lowerAscii(value[i]);
    const std::string_view v(low.data(), value.size());

    // now is in nanoseconds, while the calendar works in seconds; rounding down keeps times before
    // 1970 in the right second.
    const std::int64_t secs = floorDiv(now, kNsPerSec);
    const LocalCalendar cal(secs);

    // Either a range [from, to) of seconds or a point in time.
    bool isRange = true;
    std::int64_t from = 0, to = 0, point = 0;
    if (v == "today") {
        from = cal.midnight(cal.today);
        // Tomorrow's midnight is computed on its own and not as 86400 seconds later, since a day
        // with a daylight-saving change has another length.
        to = cal.midnight(addDays(cal.today, 1));
    } else if (v == "yesterday") {
        from = cal.midnight(addDays(cal.today, -1));
        // A leading digit without a dash means an age such as "7d"; "2024-05" has a dash and goes
        // on to parseCalendar.
        to = cal.midnight(cal.today);
    } else if (isDigit(v.front()) && v.find('-') == std::string_view::npos) {
        std::int64_t unit = 0;
        switch (v.back()) {
            case 'd':
                unit = kDay;
                break;
            case 'w':
                unit = 7 * kDay;
                break;
            case 'm':
                // Months and years of age are fixed lengths of 30 and 365 days, not calendar
                // steps.
                unit = 30 * kDay;
                break;
            case 'y':
                unit = 365 * kDay;
                break;
            default:
                return std::nullopt;
        }
        if (v.size() < 2) return std::nullopt;
        const auto count = parseIntSlice(v.substr(0, v.size() - 1));
        if (!count || *count < 0) return std::nullopt;
        std::int64_t back = 0;
        // For "2w" back is 1209600 seconds, and point is that far before now. Both steps are
        // checked, so a huge count is refused and does not wrap.
        if (__builtin_mul_overflow(*count, unit, &back) ||
            __builtin_sub_overflow(secs, back, &point)) {
            return std::nullopt;
        }
        isRange = false;
    } else {
        Date a{}, b{};
        if (!parseCalendar(v, a, b)) return std::nullopt;
        from = cal.midnight(a);
        to = cal.midnight(b);
    }

    Range r;
    if (isRange) {
        const auto a = toNs(from);
        if (!a) return std::nullopt;
        // With "<" the range ends just before the day or month begins. With ">" it starts at its
        // first instant, so ">2024-05-01" includes that day itself.
        if (cmp == '<') {
            r.max = *a - 1;
        } else if (cmp == '>') {
            r.min = *a;
        } else {
            const auto b = toNs(to);
            if (!b) return std::nullopt;
            r.min = *a;
            // to is the start of the next period, so one nanosecond less is the last instant that
            // still belongs.
            r.max = *b - 1;
        }
    } else {
        const auto t = toNs(point);
        if (!t) return std::nullopt;
        // Signs compare the age, not the time: ">7d" means older than seven days and sets the
        // upper end, while "7d" and "<7d" both mean within the last seven days.
        if (cmp == '>') {
            r.max = *t - 1;
        } else {
            r.min = *t;
        }
    }
    return r;
}

// ---------------------------------------------------------------- the record

std::span<char> Query::freeBuf() noexcept {
    // Returns the unused tail. The writers below cap what they add at its size, so buf_len never
    // passes the end of buf.
    return {buf.data() + buf_len, buf.size() - static_cast<std::size_t>(buf_len)};
}

std::string_view Query::foldInto(std::string_view text) noexcept {
    const std::span<char> out = freeBuf();
    // The result of fold is capped at the free space, so a larger count cannot carry buf_len or
    // the returned view beyond the buffer.
    const std::size_t n = std::min(unicode::fold(text, out), out.size());
    buf_len += n;
    return {out.data(), n};
}

std::string_view Query::foldAsciiInto(std::string_view text) noexcept {
    const std::span<char> out = freeBuf();
    const std::size_t n = std::min(text.size(), out.size());
    // Lowers A to Z only, byte for byte, so the result is as long as the input unless the buffer
    // runs out.
    for (std::size_t i = 0; i < n; ++i) out[i] = lowerAscii(text[i]);
    buf_len += n;
    return {out.data(), n};
}

std::string_view Query::copyInto(std::string_view text) noexcept {
    const std::span<char> out = freeBuf();
    const std::size_t n = std::min(text.size(), out.size());
    // An empty view may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n != 0) std::memcpy(out.data(), text.data(), n);
    buf_len += n;
    return {out.data(), n};
}

void Query::addAtom(std::string_view word, std::uint32_t pos, bool negated, bool exact) noexcept {
    auto& list = negated ? neg_words : words;
    auto& count = negated ? neg_word_count : word_count;
    // Words past the limit are dropped without an error, unlike surplus filters in addFilter.
    // Plain and negated words are counted apart.
    if (count == kMaxWords) return;
    const std::string_view folded = foldInto(word);
    // Nothing is stored if folding leaves no text, for instance because the buffer is full, so a
    // stored atom has at least one byte.
    if (folded.empty()) return;
    Atom atom;
    atom.text = folded;
    atom.pos = pos;
    atom.exact = exact;
    // Judged on the folded text, so "NASA" qualifies, while "v2", words over six letters and
    // quoted phrases do not.
    atom.acronym =
        !exact && folded.size() >= 2 && folded.size() <= 6 &&
        std::all_of(folded.begin(), folded.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    list[count++] = atom;
    // Negated words do not count here, and the size is in bytes, not characters.
    if (!negated && folded.size() > 1) has_long_word = true;
}

void Query::addFilter(const Filter& f) noexcept {
    if (filter_count == kMaxFilters) {
        // The surplus filter is dropped but reported at its own position; those already stored
        // stay in force.
        setFilterError(f.pos);
        return;
    }
    filters[filter_count++] = f;
}

void Query::parseFilter(FilterKind kind, bool isPathre, std::string_view value, std::uint32_t pos,
                        bool negated, std::int64_t now) noexcept {
    Filter f;
    f.kind = kind;
    f.pos = pos;
    f.negated = negated;
    // Starts as false, so a case that breaks early is reported as an error below and adds no
    // filter.
    bool ok = false;

    switch (kind) {
        case FilterKind::ext: {
            bool overflow = false;
            forEachPiece(value, [&](std::string_view piece) {
                while (!piece.empty() && piece.front() == '.') piece.remove_prefix(1);
                // Empty pieces are skipped and not treated as errors, so "ext:.jpg,,png" holds two
                // values.
                if (piece.empty()) return true;
                if (f.value_count == kMaxValues) {
                    overflow = true;
                    return false;
                }
                const std::string_view folded = foldInto(piece);
                if (!folded.empty()) f.values[f.value_count++] = folded;
                return true;
            });
            ok = f.value_count > 0;
            // The filter is still added with the values that fit, and the error marks that some
            // were left out.
            if (ok && overflow) setFilterError(pos);
            break;
        }
        case FilterKind::tag: {
            forEachPiece(value, [&](std::string_view piece) {
                // Surplus tags end the loop without an error, unlike surplus extensions above.
                if (f.value_count == kMaxValues) return false;
                piece = trimSpaceTab(piece);
                // A tag that is too long is skipped, not cut, since a shortened one would be
                // another tag. If no other remains, the filter fails.
                if (piece.empty() || piece.size() > kMaxTagLen) return true;
                const std::string_view folded = foldAsciiInto(piece);
                if (!folded.empty()) f.values[f.value_count++] = folded;
                return true;
            });
            ok = f.value_count > 0;
            break;
        }
        case FilterKind::type: {
            constexpr std::array<std::string_view, 7> kTypes = {"image",   "video", "audio", "doc",
                                                                "archive", "app",   "web"};
            std::uint8_t bits = 0;
            bool bad = false;
            forEachPiece(value, [&](std::string_view piece) {
                piece = trimSpaceTab(piece);
                if (piece.empty()) return true;
                for (std::size_t i = 0; i < kTypes.size(); ++i) {
                    if (equalsLower(piece, kTypes[i])) {
                        // The bit number is the word's place in kTypes, so "image,doc" gives 1 | 8
                        // = 9. Reordering the list changes the meaning of categories.
                        bits |= static_cast<std::uint8_t>(1u << i);
                        return true;
                    }
                }
                // One unknown word fails the whole filter, even if others in the list were
                // recognised.
                bad = true;
                return false;
            });
            ok = !bad && bits != 0;
            f.categories = bits;
            break;
        }
        case FilterKind::path: {
            f.text = foldInto(value);
            ok = !f.text.empty();
            break;
        }
        case FilterKind::name: {
            const std::string_view v = removeQuotes(value);
            if (!v.empty()) f.text = foldInto(v);
            ok = !f.text.empty();
            break;
        }
        case FilterKind::in:
        case FilterKind::repo:
        case FilterKind::on: {
            // Resolved later against the engine; the caller's text stays put.
            f.text = removeQuotes(value);
            // Quotes alone leave an empty text and fail, and so does a bare "@" for in:.
            ok = !f.text.empty() && !(kind == FilterKind::in && f.text == "@");
            break;
        }
        case FilterKind::kind: {
            struct Name {
                std::string_view word;
                std::uint8_t node;
            };
            constexpr std::array<Name, 6> kNodes = {{{"file", kNodeFile},
                                                     {"dir", kNodeDir},
                                                     {"folder", kNodeDir},
                                                     {"package", kNodePackage},
                                                     {"link", kNodeSymlink},
                                                     {"symlink", kNodeSymlink}}};
            for (const Name& n : kNodes) {
                if (equalsLower(value, n.word)) {
                    f.node = n.node;
                    ok = true;
                    break;
                }
            }
            break;
        }
        case FilterKind::is: {
            constexpr std::array<std::string_view, 5> kStates = {"hidden", "cloud", "local",
                                                                 "offline", "recent"};
            for (std::size_t i = 0; i < kStates.size() && !ok; ++i) {
                if (equalsLower(value, kStates[i])) {
                    // state is the index into kStates, 0 for "hidden" up to 4 for "recent", so the
                    // order of that list is part of its meaning.
                    f.state = static_cast<std::uint8_t>(i);
                    ok = true;
                }
            }
            break;
        }
        case FilterKind::content: {
            std::string_view v = value;
            if (!v.empty() && v.front() == '"') {
                v.remove_prefix(1);
                // The closing quote is optional, so a phrase cut off by the end of the query still
                // works.
                if (!v.empty() && v.back() == '"') v.remove_suffix(1);
                f.phrase = true;
            }
            if (!v.empty()) f.text = foldInto(v);
            ok = !f.text.empty();
            break;
        }
        case FilterKind::glob: {
            std::string_view v = value;
            if (v.empty() || v == "/") break;
            // A slash anywhere makes the glob apply to the path and not just the name. This is
            // settled before a leading slash is removed, so "/a.txt" stays a path glob.
            f.on_path = v.find('/') != std::string_view::npos;
            if (v.starts_with("**/")) {
                const std::string_view rest = v.substr(3);
                if (rest.empty()) break;
                if (rest.find('/') == std::string_view::npos) {
                    v = rest;
                    f.on_path = false;
                }
            }
            if (v.front() == '/') v.remove_prefix(1);
            f.text = foldAsciiInto(v);
            ok = !f.text.empty();
            break;
        }
        case FilterKind::re: {
            const std::string_view v = removeQuotes(value);
            if (v.empty() || v.size() > kMaxPatternLen) break;
            regex::Program prog;
            // Compiled only to find out whether the pattern is valid; the program is discarded and
            // the filter keeps the text.
            if (!prog.compile(v)) break;
            // A pattern cut short would be another pattern: it must fit whole.
            if (v.size() > freeBuf().size()) break;
            // Copied without folding, because case carries meaning in a pattern: \d and \D are
            // opposites.
            f.text = copyInto(v);
            f.on_path = isPathre;
            ok = true;
            break;
        }
        case FilterKind::sort: {
            ok = !value.empty();
            // Any value that is not empty is accepted here, and its case is kept.
            if (ok) f.text = copyInto(value);
            break;
        }
        case FilterKind::sem: {
            std::string_view v = trimSpaceTab(value);
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
                // Trimmed again inside the quotes, so `sem:" red car "` and `sem: red car` yield
                // the same text.
                v = trimSpaceTab(v.substr(1, v.size() - 2));
            }
            if (!v.empty()) f.text = foldInto(v);
            ok = !f.text.empty();
            break;
        }
        case FilterKind::size: {
            const auto r = parseSizeRange(value);
            if (r) {
                f.min = r->min;
                f.max = r->max;
            }
            ok = r.has_value();
            break;
        }
        case FilterKind::dm: {
            const auto r = parseDateRange(value, now);
            if (r) {
                f.min = r->min;
                f.max = r->max;
            }
            ok = r.has_value();
            break;
        }
    }

    if (!ok) {
        setFilterError(pos);
        return;
    }
    addFilter(f);
}

void Query::buildJoined() noexcept {
    if (word_count == 0) return;
    std::size_t n = 0;
    for (std::size_t i = 0; i < word_count; ++i) {
        if (i > 0) joined_buf[n++] = ' ';
        // Each word is cut to kJoinedWordMax bytes, which bounds the total: joined_buf needs room
        // for kMaxWords such pieces and the spaces between them.
        const std::string_view w = words[i].text.substr(0, kJoinedWordMax);
        std::memcpy(joined_buf.data() + n, w.data(), w.size());
        n += w.size();
    }
    joined = std::string_view(joined_buf.data(), n);
}

void Query::parse(std::string_view text, std::int64_t now) noexcept {
    // Text past kMaxQueryText bytes is ignored, and a token lying across that limit is cut there.
    const std::string_view t = text.substr(0, std::min(text.size(), kMaxQueryText));
    const std::size_t n = t.size();
    std::size_t i = 0;
    for (;;) {
        while (i < n && isWs(t[i])) ++i;
        if (i >= n) break;
        // Taken before the "!" is skipped, so the position of a negated token points at its "!".
        const auto pos = static_cast<std::uint32_t>(i);
        bool negated = false;
        std::size_t body = i;
        if (t[i] == '!' && i + 1 < n && !isWs(t[i + 1])) {
            negated = true;
            body = i + 1;
        }

        if (t[body] == '"') {
            const std::size_t close = t.find('"', body + 1);
            const std::size_t stop = close == std::string_view::npos ? n : close;
            const std::string_view phrase = t.substr(body + 1, stop - body - 1);
            // An empty pair of quotes adds no atom. The phrase is passed as exact, which also
            // rules it out as an acronym.
            if (!phrase.empty()) addAtom(phrase, pos, negated, true);
            i = close == std::string_view::npos ? n : close + 1;
            continue;
        }

        std::size_t end = tokenEnd(t, i);
        // In `sem: red car ext:jpg` the first token ends after the colon; the loop steps over
        // "red" and "car" and stops at "ext:jpg", so the value is " red car ", trimmed later.
        if (takesRestOfQuery(t.substr(body, end - body))) {
            std::size_t j = end;
            for (;;) {
                while (j < n && isWs(t[j])) ++j;
                if (j >= n) {
                    end = n;
                    break;
                }
                const std::size_t e = tokenEnd(t, j);
                if (isFilterToken(t.substr(j, e - j))) {
                    end = j;
                    break;
                }
                // Steps by whole tokens, so a quoted phrase is passed over in one go and a key
                // inside it does not end the value.
                j = e;
            }
        }
        i = end;
        const std::string_view tok = t.substr(body, end - body);

        const std::size_t colon = tok.find(':');
        const KeyInfo* key = nullptr;
        // A colon in first place or after more than kMaxKeyLen bytes cannot end a key, so the
        // table is not searched.
        if (colon != std::string_view::npos && colon >= 1 && colon <= kMaxKeyLen) {
            const std::string_view k = tok.substr(0, colon);
            for (const KeyInfo& info : kKeys) {
                if (equalsLower(k, info.key)) {
                    key = &info;
                    break;
                }
            }
        }
        if (key == nullptr) {
            // An unknown key is no error: "foo:bar" becomes one word, colon included.
            addAtom(tok, pos, negated, false);
            continue;
        }
        parseFilter(key->kind, key->key == "pathre", tok.substr(colon + 1), pos, negated, now);
    }
    // Runs after the loop because it reads the finished word list; negated words and filters are
    // not part of it.
    buildJoined();
}

}  // namespace tarnix::query
