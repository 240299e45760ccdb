/*
 * Answers "days until" and "days since" queries with a single row that counts calendar days from
 * today. The phrase is split into a direction and a date text, the date is read as year-month-day
 * first and then by the locale's formats, and both days are reduced to their start before they are
 * counted. No value means the query is not of this kind, while an empty list means the phrase
 * holds no date text. The row names the order the date was read in, because a numeric date can be
 * read in more than one way.
 */
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/regex.h>
#include <unicode/smpdtfmt.h>

#include <memory>

#include "launcher/quick/quick_commands.h"
#include "launcher/quick/quick_text.h"

namespace tarnix::launcher {

using namespace quick;

namespace {

std::string units(std::int64_t n) {
    return std::to_string(n) + (n == 1 ? " day" : " days");
}

// Parses the whole text with the formatter; partial readings do not count.
std::optional<UDate> parseWhole(const icu::DateFormat& format, const icu::UnicodeString& text) {
    icu::ParsePosition pos(0);
    const UDate d = format.parse(text, pos);
    // Without this check a date followed by other text would pass: in "5/3/2024x" the parser can
    // stop at index 8 of 9.
    if (pos.getErrorIndex() >= 0 || pos.getIndex() != text.length()) return std::nullopt;
    return d;
}

}  // namespace

std::optional<QuickCommands::DaysPhrase> QuickCommands::daysPhrase(std::string_view query) {
    // The phrase is matched on the lower-cased copy, but the date is cut from the text as typed,
    // since it is quoted back if it cannot be read.
    const icu::UnicodeString t = trimmed(toIcu(query));
    const icu::UnicodeString lower = lowered(t);
    DayDirection direction;
    if (lower.startsWith(u"days until "))
        direction = DayDirection::until;
    else if (lower.startsWith(u"days since "))
        direction = DayDirection::since;
    else
        return std::nullopt;
    // Both phrases are 11 characters long with their trailing space, so one offset serves both. A
    // phrase of another length would need its own.
    return DaysPhrase{direction, toUtf8(trimmedSpaces(icu::UnicodeString(t, 11)))};
}

// Derives the order from where the letters stand in the locale's numeric pattern: "M/d/y" gives
// month/day/year and "d.M.y" gives day/month/year.
std::string QuickCommands::localeDateOrder(const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    icu::UnicodeString pattern;
    // If the generator fails the pattern stays empty, each position is 99 and the result is
    // month/day/year.
    if (U_SUCCESS(status)) pattern = generator->getBestPattern(u"yMd", status);
    pattern = lowered(pattern);
    auto position = [&](char16_t c) {
        const int32_t at = pattern.indexOf(c);
        return at < 0 ? 99 : pattern.countChar32(0, at);
    };
    const int32_t y = position(u'y'), m = position(u'm'), d = position(u'd');
    if (y < m && y < d) return "year/month/day";
    if (d < m) return "day/month/year";
    return "month/day/year";
}

// The names must match those from localeDateOrder() exactly; any other text gets the month-first
// patterns.
std::vector<std::string> QuickCommands::numericDatePatterns(std::string_view order) {
    if (order == "day/month/year") return {"d/M/yyyy", "dd/MM/yyyy", "d-M-yyyy", "d.M.yyyy"};
    if (order == "year/month/day") return {"yyyy/M/d", "yyyy-M-d", "yyyy.M.d"};
    return {"M/d/yyyy", "MM/dd/yyyy", "M-d-yyyy"};
}

// Accepts exactly four, two and two digits with hyphens, and returns noon of that day in the
// calendar's zone.
std::optional<UDate> QuickCommands::parseISODate(std::string_view text,
                                                 const icu::Calendar& calendar) {
    // The length is tested first, so the fixed positions used from here on exist.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    auto number = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (text[i] - '0');
        return v;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    std::unique_ptr<icu::Calendar> cal(calendar.clone());
    // Clears the current time left in the copy, including the milliseconds, which the call below
    // does not set.
    cal->clear();
    // Months count from 0 in ICU. Noon keeps the result on the intended day when clocks change
    // around midnight.
    cal->set(year, month - 1, day, 12, 0, 0);
    UErrorCode status = U_ZERO_ERROR;
    const UDate noon = cal->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    // A lenient calendar rolls impossible dates over: 2023-02-30 becomes March 2, so the month
    // reads back as 3 instead of 2 and the text is rejected.
    if (cal->get(UCAL_EXTENDED_YEAR, status) != year || cal->get(UCAL_MONTH, status) + 1 != month ||
        cal->get(UCAL_DATE, status) != day || U_FAILURE(status))
        return std::nullopt;
    return noon;
}

std::optional<QuickCommands::UserDate> QuickCommands::parseUserDate(std::string_view text,
                                                                    const icu::Calendar& calendar,
                                                                    const icu::Locale& locale) {
    const icu::UnicodeString t = trimmed(toIcu(text));
    // Tried before any locale format, so 2024-03-05 means March 5 in each locale.
    if (std::optional<UDate> iso = parseISODate(toUtf8(t), calendar))
        return UserDate{*iso, "year-month-day"};
    const std::string order = localeDateOrder(locale);
    for (const icu::DateFormat::EStyle style : {icu::DateFormat::kShort, icu::DateFormat::kMedium,
                                                icu::DateFormat::kLong, icu::DateFormat::kFull}) {
        std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(style, locale));
        if (!format) continue;
        format->setCalendar(calendar);
        // Set after the calendar, because leniency is kept in the calendar and a later
        // setCalendar() would replace it.
        format->setLenient(false);
        if (std::optional<UDate> d = parseWhole(*format, t)) return UserDate{*d, order};
    }
    // Catches numeric dates with separators the locale's own styles do not use, still in the
    // locale's order.
    for (const std::string& pattern : numericDatePatterns(order)) {
        UErrorCode status = U_ZERO_ERROR;
        icu::SimpleDateFormat format(toIcu(pattern), locale, status);
        if (U_FAILURE(status)) continue;
        format.setCalendar(calendar);
        format.setLenient(false);
        if (std::optional<UDate> d = parseWhole(format, t)) return UserDate{*d, order};
    }
    return std::nullopt;
}

std::string QuickCommands::mediumDate(UDate date, const icu::Calendar& calendar,
                                      const icu::Locale& locale) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
    if (!format) return {};
    // The calendar's zone decides which day the moment falls on, so it has to be the one the days
    // were counted in.
    format->setCalendar(calendar);
    icu::UnicodeString out;
    format->format(date, out);
    return toUtf8(out);
}

// The count is positive for a day ahead and negative for one past. With "until", 5 gives "5 days
// until X" and -1 gives "X was 1 day ago"; with "since", 5 gives "X is in 5 days" and -5 gives "5
// days since X".
std::string QuickCommands::daysTitle(DayDirection direction, std::int64_t n,
                                     std::string_view written) {
    const std::string w(written);
    if (n == 0) return w + " is today";
    // A calendar's day difference is a 32-bit count, so its negation fits.
    const std::int64_t magnitude = n < 0 ? -n : n;
    if (direction == DayDirection::until)
        return n > 0 ? units(n) + " until " + w : w + " was " + units(magnitude) + " ago";
    return n > 0 ? w + " is in " + units(n) : units(magnitude) + " since " + w;
}

std::optional<std::vector<LauncherRow>> QuickCommands::dayRows(std::string_view query,
                                                               Clock::time_point now,
                                                               const icu::Calendar& calendar,
                                                               const icu::Locale& locale) {
    const std::optional<DaysPhrase> phrase = daysPhrase(query);
    if (!phrase) return std::nullopt;
    const std::string order = localeDateOrder(locale);
    std::vector<LauncherRow> rows;
    if (phrase->text.empty()) return rows;
    const std::optional<UserDate> reading = parseUserDate(phrase->text, calendar, locale);
    if (!reading) {
        rows.push_back(quickRow(
            "calendar", "Date", "days.unreadable", "Could not read “" + phrase->text + "”.",
            "Use a year-month-day date, or a date in " + order + " order. The calendar is local.",
            LauncherAction::None{}, ""));
        return rows;
    }
    // A copy of the calendar in the user's locale (its first weekday and
    // such); its zone stays the calendar's.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> cal(
        icu::Calendar::createInstance(calendar.getTimeZone(), locale, status));
    if (U_FAILURE(status) || !cal) cal.reset(calendar.clone());
    // Whole days are compared, so the time of day does not matter: at 23:00, tomorrow is still one
    // day away.
    const std::optional<UDate> today = startOfDay(*cal, toUDate(now));
    const std::optional<UDate> day = startOfDay(*cal, reading->date);
    std::int64_t daysUntil = 0;
    if (today && day) {
        status = U_ZERO_ERROR;
        cal->setTime(*today, status);
        // Counts calendar days from the time just set. Dividing milliseconds by 24 hours would go
        // wrong across a clock change, where a day can have 23 or 25 hours.
        const int32_t difference = cal->fieldDifference(*day, UCAL_DATE, status);
        if (U_SUCCESS(status)) daysUntil = difference;
    }
    const std::string written = mediumDate(day.value_or(reading->date), *cal, locale);
    const char* direction = phrase->direction == DayDirection::until ? "until" : "since";
    const std::string title = daysTitle(phrase->direction, daysUntil, written);
    // Tells the user how an ambiguous date such as 5/3 was taken; the copied text includes it as
    // well.
    const std::string subtitle = "Read as " + reading->order + " · local calendar";
    rows.push_back(
        quickRow("calendar", "Date", std::string("days.") + direction + "." + reading->order, title,
                 subtitle, LauncherAction::Copy{title + " (" + subtitle + ")"}, "↩ copies"));
    return rows;
}

}  // namespace tarnix::launcher
