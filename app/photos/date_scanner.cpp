/*
 * Turns a question's tokens into a date range by trying the phrase grammar at one position after
 * another, from the left, and stopping at the first match. Control runs from scan() to match(),
 * which handles "before", "after" and "between", and on to core(), which reads the date itself.
 * What comes back is a range with the number of tokens it used, counted from where that step
 * began, and scan() erases them from this count. The constructor fixes now, today and tomorrow
 * once, so the relative phrases of a scan are measured from the same moment.
 */
#include "photos/date_scanner.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_map>
#include <unordered_set>

#include "photos/photo_text.h"

namespace tarnix::photos {

namespace {

using namespace std::chrono_literals;

constexpr std::array<std::string_view, 12> kMonthNames{
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// Vague amounts get fixed values, so "few weeks ago" reads as 3 weeks ago. In "a couple months
// ago" the match starts at "couple", and "a" stays among the tokens.
const std::unordered_map<std::string_view, int>& numberWords() {
    static const std::unordered_map<std::string_view, int> table{
        {"one", 1},    {"two", 2},   {"three", 3},   {"four", 4},  {"five", 5},    {"six", 6},
        {"seven", 7},  {"eight", 8}, {"nine", 9},    {"ten", 10},  {"eleven", 11}, {"twelve", 12},
        {"couple", 2}, {"few", 3},   {"several", 3}, {"dozen", 12}};
    return table;
}

const std::unordered_map<std::string_view, int>& months() {
    static const std::unordered_map<std::string_view, int> table{
        {"january", 1},   {"jan", 1},   {"february", 2},  {"feb", 2},      {"march", 3},
        {"mar", 3},       {"april", 4}, {"apr", 4},       {"may", 5},      {"june", 6},
        {"jun", 6},       {"july", 7},  {"jul", 7},       {"august", 8},   {"aug", 8},
        {"september", 9}, {"sep", 9},   {"sept", 9},      {"october", 10}, {"oct", 10},
        {"november", 11}, {"nov", 11},  {"december", 12}, {"dec", 12}};
    return table;
}

// A word added here also needs its bounds in seasonBounds(), or season() falls back to today's
// range for it.
bool isSeason(std::string_view w) {
    return w == "spring" || w == "summer" || w == "autumn" || w == "fall" || w == "winter";
}

// "next" is not among these, so "next week" gives no match. "past" is a qualifier too, but
// qualifiedUnit() gives it a trailing range rather than a calendar unit.
bool isQualifier(std::string_view w) {
    return w == "last" || w == "past" || w == "previous" || w == "this";
}

// A decimal integer as a text scanner reads one: an optional sign, then
// ASCII digits only, nothing else.
std::optional<int> decimal(std::string_view w) {
    std::string_view digits = w;
    bool negative = false;
    // std::from_chars takes no leading plus, so the sign is taken off here and applied to the
    // result.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Nine digits give at most 999999999, which fits a 32-bit int with either sign. A sign with
    // nothing after it ends here too.
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    int value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops quietly at the first character that is not a digit; without the end check
    // "12th" would read as 12.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return negative ? -value : value;
}

// Counts run from 0 to 999, so "last 1000 days" and "last -3 days" are not phrases: both fail the
// range and then miss in the word table.
std::optional<int> number(std::string_view w) {
    if (const std::optional<int> n = decimal(w); n && *n >= 0 && *n <= 999) return n;
    const auto it = numberWords().find(w);
    if (it == numberWords().end()) return std::nullopt;
    return it->second;
}

struct Unit {
    CalendarUnit unit;
    std::string_view word;  // the singular word labels use
};

// Short forms map to the full singular word, so the label for "last 2 wks" reads "the last 2
// weeks".
std::optional<Unit> unit(std::string_view w) {
    if (w == "day" || w == "days") return Unit{CalendarUnit::day, "day"};
    if (w == "week" || w == "weeks" || w == "wk" || w == "wks")
        return Unit{CalendarUnit::week, "week"};
    if (w == "month" || w == "months") return Unit{CalendarUnit::month, "month"};
    if (w == "year" || w == "years" || w == "yr" || w == "yrs")
        return Unit{CalendarUnit::year, "year"};
    return std::nullopt;
}

// Reads "5" and "5th" alike; the suffix is not matched against the number. The length limit keeps
// "2024" from being taken as a day. The upper bound of 31 ignores the month, so dayRange() has to
// turn down 30 February.
std::optional<int> dayNumber(std::string_view w) {
    for (const std::string_view suffix : {"st", "nd", "rd", "th"})
        if (w.ends_with(suffix) && characterCount(w) > 2) w.remove_suffix(2);
    if (characterCount(w) > 2) return std::nullopt;
    const std::optional<int> d = decimal(w);
    if (!d || *d < 1 || *d > 31) return std::nullopt;
    return d;
}

// Only four-character numbers from 1990 to 2099 count as years, so "1989" and "2100" stay ordinary
// tokens.
std::optional<int> year(std::string_view w) {
    if (characterCount(w) != 4) return std::nullopt;
    const std::optional<int> y = decimal(w);
    if (!y || *y < 1990 || *y > 2099) return std::nullopt;
    return y;
}

// The month must be 1 to 12, since it indexes the name table directly.
std::string monthLabel(int month, int year) {
    return std::string(kMonthNames[static_cast<std::size_t>(month - 1)]) + " " +
           std::to_string(year);
}

}  // namespace

std::string_view PhotoTimesOfDay::rawValue(PhotoTimeOfDay time) {
    switch (time) {
        case PhotoTimeOfDay::morning:
            return "morning";
        case PhotoTimeOfDay::afternoon:
            return "afternoon";
        case PhotoTimeOfDay::evening:
            return "evening";
        case PhotoTimeOfDay::night:
            return "night";
    }
    return "";
}

std::optional<PhotoTimeOfDay> PhotoTimesOfDay::parse(std::string_view word) {
    if (word == "morning" || word == "mornings") return PhotoTimeOfDay::morning;
    if (word == "afternoon" || word == "afternoons") return PhotoTimeOfDay::afternoon;
    if (word == "evening" || word == "evenings") return PhotoTimeOfDay::evening;
    if (word == "night" || word == "nights") return PhotoTimeOfDay::night;
    return std::nullopt;
}

bool PhotoTimesOfDay::contains(PhotoTimeOfDay time, Instant date, const icu::Calendar& calendar) {
    PhotoCalendar cal(calendar);
    const std::optional<CalendarParts> p = cal.parts(date);
    if (!p) return false;
    // One comparison per case: the hour's distance from the first hour,
    // unsigned, below the width; night's width wraps past midnight.
    unsigned first = 0;
    unsigned width = 0;
    switch (time) {
        case PhotoTimeOfDay::morning:
            first = 5, width = 7;
            break;
        case PhotoTimeOfDay::afternoon:
            first = 12, width = 5;
            break;
        case PhotoTimeOfDay::evening:
            first = 17, width = 4;
            break;
        case PhotoTimeOfDay::night:
            // As a 32-bit unsigned, -16 is 2^32 - 16. Hours 21 to 23 lie 0 to 2 from the first
            // hour, and hour 4 wraps to 2^32 - 17, still below the width. Hour 5 gives exactly
            // 2^32 - 16 and falls outside.
            first = 21, width = static_cast<unsigned>(-16);
            break;
    }
    return static_cast<unsigned>(p->hour) - first < width;
}

DateScanner::DateScanner(std::vector<std::string> tokens, Instant now,
                         const icu::Calendar& calendar)
    : tokens_(std::move(tokens)), now_(now), calendar_(calendar) {
    // The order matters: tomorrow_ is counted from today_, so it is the start of the next calendar
    // day and not 24 hours from now.
    today_ = calendar_.startOfDay(now_).value_or(now_);
    tomorrow_ = calendar_.addDays(today_, 1).value_or(now_);
    nowParts_ = calendar_.parts(now_).value_or(CalendarParts{});
}

// The leftmost match wins and the rest is left alone: "march and june" gives March and leaves "and
// june".
DateScanner::Result DateScanner::scan() {
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
        std::optional<Found> found = match(i);
        if (!found) continue;
        std::size_t from = i;
        // "since" starts no phrase of its own, so it is looked for behind the match. The range
        // keeps its start and runs to the end of today: on 7 March 2025 "since last week" is 24
        // February up to 8 March.
        if (i > 0 && tokens_[i - 1] == "since") {
            found->range = {found->range.start, tomorrow(), "since " + found->range.label};
            from = i - 1;
        }
        // The length counts from i, so the end is measured from i even when the erased part begins
        // one token earlier at "since".
        const std::size_t to = std::min(tokens_.size(), i + found->length);
        tokens_.erase(tokens_.begin() + static_cast<std::ptrdiff_t>(from),
                      tokens_.begin() + static_cast<std::ptrdiff_t>(to));
        return {std::move(found->range), found->timeOfDay};
    }
    return {};
}

// The position given must be the one found.length was counted from, because their sum is the first
// token after the phrase. A time already set is kept, and the next word then stays for the parser.
void DateScanner::absorbTimeOfDay(Found& found, std::size_t at) const {
    if (found.timeOfDay) return;
    const std::string* next = token(at + found.length);
    if (!next) return;
    if (const std::optional<PhotoTimeOfDay> t = PhotoTimesOfDay::parse(*next)) {
        found.timeOfDay = t;
        ++found.length;
    }
}

// When no date follows "before" or "after", core() finds nothing at that word either, and scan()
// moves on to the next token.
std::optional<DateScanner::Found> DateScanner::match(std::size_t i) {
    const std::string& w0 = tokens_[i];
    if (w0 == "before" || w0 == "after") {
        if (std::optional<Found> f = followingDate(i + 1)) {
            absorbTimeOfDay(*f, i + 1);
            PhotoDateRange range = w0 == "before" ? PhotoDateRange{earliest(), f->range.start,
                                                                   "before " + f->range.label}
                                                  : after(f->range);
            return Found{std::move(range), f->length + 1, f->timeOfDay};
        }
    } else if (w0 == "between") {
        if (std::optional<Found> a = followingDate(i + 1)) {
            absorbTimeOfDay(*a, i + 1);
            std::size_t j = i + 1 + a->length;
            // The link word is optional; when it is missing, the second date is read right after
            // the first.
            if (const std::string* link = token(j); link && (*link == "and" || *link == "to")) ++j;
            std::optional<Found> b = followingDate(j);
            // Without a second date the whole phrase is dropped. scan() then finds the first date
            // by itself: on 7 March 2025 "between march and may" gives March 2025 and leaves
            // "between and may".
            if (!b) return std::nullopt;
            absorbTimeOfDay(*b, j);
            // The length reaches from "between" to the end of the second date. There is room for
            // one time of day, and the second date's wins.
            return Found{between(a->range, b->range), j + b->length - i,
                         b->timeOfDay ? b->timeOfDay : a->timeOfDay};
        }
    }
    std::optional<Found> f = core(i);
    if (f) absorbTimeOfDay(*f, i);
    return f;
}

// Adds "the" to the length, so that it is erased with the date and the caller's next position
// comes out right.
std::optional<DateScanner::Found> DateScanner::followingDate(std::size_t j) {
    const std::string* w = token(j);
    if (!w) return std::nullopt;
    if (*w == "the") {
        if (std::optional<Found> f = core(j + 1)) {
            ++f->length;
            return f;
        }
    }
    return core(j);
}

// The rules run from the more specific to the more general, and their order decides what a word
// means. An index past the end gives no match, so callers may pass one. The string views point
// into tokens_, which stays unchanged until scan() erases the phrase.
std::optional<DateScanner::Found> DateScanner::core(std::size_t i) {
    const std::string* p0 = token(i);
    if (!p0) return std::nullopt;
    const std::string_view w0 = *p0;
    const std::string* p1 = token(i + 1);
    const std::string* p2 = token(i + 2);
    const std::string_view w1 = p1 ? std::string_view(*p1) : std::string_view();
    const std::string_view w2 = p2 ? std::string_view(*p2) : std::string_view();

    // This night crosses midnight, so it gets its own hours, 21:00 yesterday to 05:00 today,
    // instead of a day with a time of day.
    if (w0 == "last" && p1 && w1 == "night") {
        const Instant yesterday = calendar_.addDays(today(), -1).value_or(today());
        return Found{{at(yesterday, 21), at(today(), 5), "last night"}, 2, std::nullopt};
    }
    // Asked on Wednesday 5 March 2025, "weekend" and "the weekend" mean 1 and 2 March, while "this
    // weekend" means 8 and 9 March.
    if (w0 == "weekend") return Found{bareWeekend(), 1, std::nullopt};
    if (p1 && w1 == "weekend") {
        if (w0 == "the") return Found{bareWeekend(), 2, std::nullopt};
        if (w0 == "this")
            return Found{weekend(thisWeekendSaturday(), "this weekend"), 2, std::nullopt};
        if (w0 == "last" || w0 == "past" || w0 == "previous")
            return Found{lastWeekend(), 2, std::nullopt};
    }
    if (w0 == "this" && p1) {
        if (const std::optional<PhotoTimeOfDay> t = PhotoTimesOfDay::parse(w1))
            return Found{day(0, "today"), 2, t};
    }
    if (w0 == "today") return Found{day(0, "today"), 1, std::nullopt};
    if (w0 == "yesterday") return Found{day(-1, "yesterday"), 1, std::nullopt};
    if (w0 == "recent" || w0 == "recently" || w0 == "latest" || w0 == "newest")
        return Found{trailing(30, CalendarUnit::day, "day"), 1, std::nullopt};

    if (isQualifier(w0) && p1) {
        // A number without a unit after it falls through. At "last 3 march" nothing matches on
        // "last", and scan() goes on to read "3 march".
        if (const std::optional<int> n = number(w1); n && p2) {
            if (const std::optional<Unit> u = unit(w2))
                return Found{trailing(*n, u->unit, u->word), 3, std::nullopt};
        }
        if (const std::optional<Unit> u = unit(w1)) return qualifiedUnit(w0, u->unit, u->word);
        if (isSeason(w1)) return Found{season(w1, w0), 2, std::nullopt};
        if (const auto m = months().find(w1); m != months().end())
            return Found{monthRange(m->second, monthYear(m->second, w0)), 2, std::nullopt};
    }

    // number() keeps the count within 0 to 999, so the offset passed on is zero or negative.
    if (const std::optional<int> n = number(w0); n && p1 && p2 && w2 == "ago") {
        if (const std::optional<Unit> u = unit(w1)) {
            std::string fallback = std::to_string(*n) + " " + std::string(w1) + " ago";
            return Found{calendarUnit(u->unit, -*n, std::move(fallback)), 3, std::nullopt};
        }
    }
    // The month must follow the day directly. "5th of march" fails here, and scan() later takes
    // "march" alone, leaving "5th of".
    if (const std::optional<int> d = dayNumber(w0); d && p1) {
        if (const auto m = months().find(w1); m != months().end()) {
            std::optional<PhotoDateRange> r;
            std::size_t length = 2;
            if (const std::optional<int> y = p2 ? year(w2) : std::nullopt) {
                r = dayRange(*y, m->second, *d);
                length = 3;
            } else {
                r = dayRange(mostRecentYear(m->second, *d), m->second, *d);
            }
            if (!r) return std::nullopt;
            return Found{std::move(*r), length, std::nullopt};
        }
    }
    const std::optional<int> m = month(w0, i, false);
    if (!m && isSeason(w0)) {
        if (p1 && w1 == "of" && p2) {
            if (const std::optional<int> y = year(w2))
                return Found{season(w0, *y), 3, std::nullopt};
        }
        if (const std::optional<int> y = p1 ? year(w1) : std::nullopt)
            return Found{season(w0, *y), 2, std::nullopt};
        return Found{season(w0, std::nullopt), 1, std::nullopt};
    }
    // A year stands alone only when no month or season starts at this token; those rules take a
    // year that follows them.
    if (!m) {
        if (const std::optional<int> y = year(w0)) return Found{yearRange(*y), 1, std::nullopt};
        return std::nullopt;
    }
    return monthPhrase(i, *m);
}

// Reads a month, then an optional day, then an optional year with or without "of". For "march 5th
// of 2021" the day moves look to "of", the year lies behind it, and the length comes to 4.
std::optional<DateScanner::Found> DateScanner::monthPhrase(std::size_t i, int m) {
    std::optional<int> d;
    if (const std::string* w1 = token(i + 1)) d = dayNumber(*w1);
    std::size_t look = d ? i + 2 : i + 1;
    std::size_t length = d ? 2 : 1;
    std::optional<int> y;
    const std::string* first = token(look);
    const std::string* second = token(look + 1);
    // "of" is taken only when a year follows it, otherwise it stays among the tokens.
    if (first && *first == "of" && second && year(*second)) {
        y = year(*second);
        length += 2;
    } else if (first && year(*first)) {
        y = year(*first);
        length += 1;
    }
    if (!d) return Found{monthRange(m, y ? *y : mostRecentYear(m, 1)), length, std::nullopt};
    std::optional<PhotoDateRange> r = dayRange(y ? *y : mostRecentYear(m, *d), m, *d);
    // An impossible day gives up the whole phrase. For "february 30th 2023" scan() then goes on to
    // "2023" and returns that year.
    if (!r) return std::nullopt;
    return Found{std::move(*r), length, std::nullopt};
}

std::optional<DateScanner::Found> DateScanner::qualifiedUnit(std::string_view qualifier,
                                                             CalendarUnit u,
                                                             std::string_view unitWord) {
    // "past week" trails back from today, while "last week" and "previous week" mean the calendar
    // week before this one.
    if (qualifier == "past") return Found{trailing(1, u, unitWord), 2, std::nullopt};
    const bool current = qualifier == "this";
    const Instant d = current ? now_ : calendar_.add(now_, u, -1).value_or(now_);
    const CalendarParts p = calendar_.parts(d).value_or(nowParts());
    switch (u) {
        case CalendarUnit::year:
            return Found{yearRange(p.year), 2, std::nullopt};
        case CalendarUnit::month:
            return Found{monthRange(p.month, p.year), 2, std::nullopt};
        case CalendarUnit::day:
            return Found{current ? day(0, "today") : day(-1, "yesterday"), 2, std::nullopt};
        case CalendarUnit::week:
            return Found{weekRange(d, current ? "this week" : "last week"), 2, std::nullopt};
    }
    return std::nullopt;
}

PhotoDateRange DateScanner::weekRange(Instant containing, std::string label) {
    if (const auto week = calendar_.weekInterval(containing))
        return {week->first, week->second, std::move(label)};
    const Instant start = calendar_.startOfDay(containing).value_or(containing);
    // 604800 seconds are seven days of 24 hours, used only when the calendar gives no week.
    return {start, start + 604800s, std::move(label)};
}

// Ranges are half-open, so this one starts exactly at r.end. It normally stops at tomorrow, but
// after a range that reaches tomorrow or beyond that would leave nothing: "after this year", asked
// in March 2025, starts on 1 January 2026 and so runs to 2100.
PhotoDateRange DateScanner::after(const PhotoDateRange& r) {
    Instant end = tomorrow();
    if (r.end >= tomorrow()) end = calendar_.date(2100, 1, 1).value_or(r.end + 86400s);
    return {r.end, end, "after " + r.label};
}

// Takes the earlier start and the later end, so the dates may come in either order. On 7 March
// 2025 "10 march" means 2024, and "between 5 march and 10 march" runs from 10 March 2024 to 6
// March 2025 inclusive.
PhotoDateRange DateScanner::between(const PhotoDateRange& a, const PhotoDateRange& b) const {
    return {b.start < a.start ? b.start : a.start, b.end >= a.end ? b.end : a.end,
            "between " + a.label + " and " + b.label};
}

// The latest weekend that has begun: the current one on Saturday and Sunday, otherwise the one a
// week before the coming Saturday.
PhotoDateRange DateScanner::bareWeekend() {
    const Instant s = thisWeekendSaturday();
    if (s <= now_) return weekend(s, "the weekend");
    return weekend(calendar_.addDays(s, -7).value_or(s), "the weekend");
}

// Counts back from this week's Saturday even during a weekend: on Sunday 9 March 2025 it gives 1
// and 2 March.
PhotoDateRange DateScanner::lastWeekend() {
    return weekend(calendar_.addDays(thisWeekendSaturday(), -7).value_or(today()), "last weekend");
}

PhotoDateRange DateScanner::weekend(Instant saturday, std::string label) {
    return {saturday, calendar_.addDays(saturday, 2).value_or(saturday), std::move(label)};
}

Instant DateScanner::thisWeekendSaturday() {
    // Sunday steps back one day to the weekend it belongs to, and Monday steps 5 ahead. Slot 0
    // only lets the weekday serve as the index.
    static constexpr std::array<int, 8> kOffsets{0, -1, 5, 4, 3, 2, 1, 0};  // by weekday, 1 Sunday
    const std::optional<CalendarParts> p = calendar_.parts(today());
    const int weekday = p ? p->weekday : 0;
    const int offset =
        weekday >= 1 && weekday <= 7 ? kOffsets[static_cast<std::size_t>(weekday)] : 0;
    return calendar_.addDays(today(), offset).value_or(today());
}

PhotoDateRange DateScanner::day(int offset, std::string label) {
    const Instant start = calendar_.addDays(today(), offset).value_or(today());
    // Stepping by a calendar day, not 86400 seconds, keeps the end at the start of the next day
    // when the clock changes.
    return {start, calendar_.addDays(start, 1).value_or(start), std::move(label)};
}

// Counts back from the start of today and includes today, so "last 1 week" on 7 March 2025 runs
// from 28 February up to 8 March. For one unit the label says "past", because "last week" would be
// read back as a calendar week.
PhotoDateRange DateScanner::trailing(int n, CalendarUnit u, std::string_view unitWord) {
    const Instant start = calendar_.add(today(), u, -n).value_or(now_);
    std::string label = n == 1
                            ? "the past " + std::string(unitWord)
                            : "the last " + std::to_string(n) + " " + std::string(unitWord) + "s";
    return {start, tomorrow(), std::move(label)};
}

// Gives the whole calendar unit that holds the shifted moment: three weeks before Friday 7 March
// 2025 is 14 February, so the range is the week of 10 to 16 February.
PhotoDateRange DateScanner::calendarUnit(CalendarUnit u, int offset, std::string fallbackLabel) {
    const Instant e = calendar_.add(now_, u, offset).value_or(now_);
    const std::optional<CalendarParts> p = calendar_.parts(e);
    switch (u) {
        case CalendarUnit::year:
            return yearRange(p ? p->year : nowParts().year);
        case CalendarUnit::month:
            return monthRange(p ? p->month : nowParts().month, p ? p->year : nowParts().year);
        case CalendarUnit::day:
            if (offset == -1) return day(-1, "yesterday");
            if (offset == 0) return day(0, "today");
            // Other days are labelled with their date; the fallback label serves only when that
            // date cannot be built.
            if (std::optional<PhotoDateRange> r = dayRange(
                    p ? p->year : nowParts().year, p ? p->month : nowParts().month, p ? p->day : 1))
                return std::move(*r);
            return day(offset, std::move(fallbackLabel));
        case CalendarUnit::week: {
            std::string label = offset == -1  ? std::string("last week")
                                : offset == 0 ? std::string("this week")
                                              : std::to_string(-offset) + " weeks ago";
            return weekRange(e, std::move(label));
        }
    }
    return day(offset, std::move(fallbackLabel));
}

// Seasons start on the first of March, June, September and December. Winter carries the year it
// ends in: winter 2025 runs from 1 December 2024 up to 1 March 2025.
std::optional<std::pair<Instant, Instant>> DateScanner::seasonBounds(std::string_view name, int y) {
    std::optional<Instant> start;
    std::optional<Instant> end;
    if (name == "spring") {
        start = calendar_.date(y, 3, 1), end = calendar_.date(y, 6, 1);
    } else if (name == "summer") {
        start = calendar_.date(y, 6, 1), end = calendar_.date(y, 9, 1);
    } else if (name == "autumn" || name == "fall") {
        start = calendar_.date(y, 9, 1), end = calendar_.date(y, 12, 1);
    } else if (name == "winter") {
        start = calendar_.date(y - 1, 12, 1), end = calendar_.date(y, 3, 1);
    }
    if (!start || !end) return std::nullopt;
    return std::pair{*start, *end};
}

PhotoDateRange DateScanner::season(std::string_view name, int y) {
    std::string label = std::string(name) + " " + std::to_string(y);
    if (const auto bounds = seasonBounds(name, y))
        return {bounds->first, bounds->second, std::move(label)};
    return {today(), tomorrow(), std::move(label)};
}

PhotoDateRange DateScanner::season(std::string_view name,
                                   std::optional<std::string_view> qualifier) {
    const int y = nowParts().year;
    if (qualifier && *qualifier == "this")
        return season(name, name == "winter" && nowParts().month == 12 ? y + 1 : y);
    const bool past = qualifier.has_value();  // "last", "past" or "previous"
    // Tried from the newest, so the first hit is the latest season that has begun or, with "last",
    // has ended. Bare "winter" on 10 December 2025 needs y + 1 and gives winter 2026; "last
    // winter" on 15 January 2025 passes over the running one and gives winter 2024.
    for (const int candidate : {y + 1, y, y - 1, y - 2}) {
        const auto bounds = seasonBounds(name, candidate);
        if (!bounds) continue;
        if (past ? bounds->second <= now_ : bounds->first <= now_) return season(name, candidate);
    }
    return season(name, past ? y - 1 : y);
}

PhotoDateRange DateScanner::monthRange(int m, int y) {
    const Instant start = calendar_.date(y, m, 1).value_or(today());
    const Instant end =
        (m == 12 ? calendar_.date(y + 1, 1, 1) : calendar_.date(y, m + 1, 1)).value_or(tomorrow());
    return {start, end, monthLabel(m, y)};
}

std::optional<PhotoDateRange> DateScanner::dayRange(int y, int m, int d) {
    const std::optional<Instant> start = calendar_.date(y, m, d);
    if (!start) return std::nullopt;
    const std::optional<CalendarParts> p = calendar_.parts(*start);
    // Days stop at 31, so a date that rolls over lands in the next month and comparing months is
    // enough to notice it.
    if (!p || p->month != m) return std::nullopt;  // 30 February rolled into March
    return PhotoDateRange{*start, calendar_.addDays(*start, 1).value_or(*start),
                          std::to_string(d) + " " + monthLabel(m, y)};
}

PhotoDateRange DateScanner::yearRange(int y) {
    return {calendar_.date(y, 1, 1).value_or(today()),
            calendar_.date(y + 1, 1, 1).value_or(tomorrow()), std::to_string(y)};
}

int DateScanner::monthYear(int m, std::string_view qualifier) {
    const int y = nowParts().year;
    if (qualifier == "this") return y;
    // The current month counts as not yet past: in May 2025 "last may" is May 2024, while "last
    // march" is March 2025.
    return m < nowParts().month ? y : y - 1;
}

// Picks this year if the date has begun, otherwise the year before: on 7 March 2025 "5 march" is
// 2025 and "10 march" is 2024. The day is capped at 28, which each month has, so the compared date
// stays inside its month.
int DateScanner::mostRecentYear(int m, int d) {
    const int y = nowParts().year;
    const std::optional<Instant> date = calendar_.date(y, m, std::min(d, 28));
    return date && *date <= now_ ? y : y - 1;
}

std::optional<int> DateScanner::month(std::string_view word, std::size_t i, bool qualified) const {
    const auto it = months().find(word);
    if (it == months().end()) return std::nullopt;
    if (word != "may" || qualified) return it->second;
    // "may" is mostly a verb: a month only with a preposition before it or
    // a day or year after it.
    static const std::unordered_set<std::string_view> before{"in", "from", "of", "during", "since"};
    if (i > 0 && before.contains(tokens_[i - 1])) return it->second;
    if (const std::string* next = token(i + 1); next && (dayNumber(*next) || year(*next)))
        return it->second;
    return std::nullopt;
}

// The lower end of "before" ranges; instants earlier than 1970 fall outside them.
Instant DateScanner::earliest() {
    return calendar_.date(1970, 1, 1).value_or(today());
}

// Builds the wall-clock hour from the date's parts instead of adding hours to midnight. On 30
// March 2025 in Berlin, five hours after midnight is already 06:00.
Instant DateScanner::at(Instant date, int hour) {
    const std::optional<CalendarParts> p = calendar_.parts(date);
    if (!p) return date;
    return calendar_.date(p->year, p->month, p->day, hour).value_or(date);
}

}  // namespace tarnix::photos
