/*
 * Checks the day-counting commands, from recognising the typed phrase, through parsing the date
 * and wording the title, to the finished launcher row. The small steps are tested alone first, so
 * a failure in the row test can be traced to one of them. Clock, time zone and locale are passed
 * in by each test that depends on them, so results don't change with the machine or the day of the
 * run. Expected instants are built with ICU from local wall-clock times by the helpers at the top.
 */
#include <gtest/gtest.h>

#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include "launcher/quick/quick_commands.h"

namespace tarnix::launcher {
namespace {

using Clock = QuickCommands::Clock;
using D = QuickCommands::DayDirection;

// createInstance adopts the zone made here, so only the calendar needs an owner. The status is not
// passed on, so callers rely on a valid zone id and locale.
std::unique_ptr<icu::Calendar> calendarIn(const char* zoneId, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<icu::Calendar>(icu::Calendar::createInstance(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId)), locale, status));
}

// A local wall-clock time in the zone, as an ICU instant.
UDate instant(const char* zoneId, int y, int mo, int d, int h, int mi = 0) {
    auto cal = calendarIn(zoneId, icu::Locale("en_US"));
    // Without clear() the calendar would keep the current time's milliseconds, and equality checks
    // on the instant would fail.
    cal->clear();
    // ICU months start at 0, so December (12) is passed as 11.
    cal->set(y, mo - 1, d, h, mi, 0);
    UErrorCode status = U_ZERO_ERROR;
    return cal->getTime(status);
}

// UDate is a double counting milliseconds since the Unix epoch, hence the cast to a whole number
// before it becomes a clock time.
Clock::time_point at(const char* zoneId, int y, int mo, int d, int h, int mi = 0) {
    return Clock::time_point(
        std::chrono::milliseconds(static_cast<std::int64_t>(instant(zoneId, y, mo, d, h, mi))));
}

TEST(DayCounting, Phrase) {
    // Case and outer spaces don't matter, and the date comes back as typed text, still unparsed.
    // The rejected phrases lack the space before the date, use another word, or have no date.
    auto p = QuickCommands::daysPhrase("  DAYS SINCE 2024-01-01 ");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->direction, D::since);
    EXPECT_EQ(p->text, "2024-01-01");
    EXPECT_FALSE(QuickCommands::daysPhrase("days until2025-12-25"));
    EXPECT_FALSE(QuickCommands::daysPhrase("days till 2025-12-25"));
    EXPECT_FALSE(QuickCommands::daysPhrase("days until"));
}

TEST(DayCounting, LocaleOrderAndPatterns) {
    EXPECT_EQ(QuickCommands::localeDateOrder(icu::Locale("en_US")), "month/day/year");
    EXPECT_EQ(QuickCommands::localeDateOrder(icu::Locale("en_GB")), "day/month/year");
    EXPECT_EQ(QuickCommands::localeDateOrder(icu::Locale("de_DE")), "day/month/year");
    EXPECT_EQ(QuickCommands::localeDateOrder(icu::Locale("ja_JP")), "year/month/day");
    // An order the function doesn't know still yields patterns, with month first at the front.
    EXPECT_EQ(QuickCommands::numericDatePatterns("anything").front(), "M/d/yyyy");
}

TEST(DayCounting, IsoDatesMustNameARealDay) {
    // A parsed date stands for noon of that day in the calendar's own zone, so the expected
    // instants use hour 12.
    auto cal = calendarIn("Europe/Berlin", icu::Locale("en_US"));
    EXPECT_EQ(QuickCommands::parseISODate("2025-12-25", *cal),
              instant("Europe/Berlin", 2025, 12, 25, 12));
    EXPECT_EQ(QuickCommands::parseISODate("2024-02-29", *cal),
              instant("Europe/Berlin", 2024, 2, 29, 12));
    // Covers a day the month lacks, months 13 and 0, a one-digit month, a day-first date and
    // trailing text. None may roll over, as 30 February would into March.
    for (const char* bad :
         {"2025-02-30", "2025-13-01", "2025-00-10", "2025-1-01", "25-12-2025", "2025-12-25x"})
        EXPECT_FALSE(QuickCommands::parseISODate(bad, *cal)) << bad;
}

TEST(DayCounting, NumericDatesFollowTheLocaleOrder) {
    // The same text must give 4 March in the US and 3 April in Britain, and the order used is
    // reported along with the date.
    const icu::Locale us("en_US"), gb("en_GB");
    auto usCal = calendarIn("UTC", us);
    auto gbCal = calendarIn("UTC", gb);
    auto us34 = QuickCommands::parseUserDate("3/4/2026", *usCal, us);
    ASSERT_TRUE(us34);
    EXPECT_EQ(us34->order, "month/day/year");
    EXPECT_EQ(QuickCommands::mediumDate(us34->date, *usCal, us), "Mar 4, 2026");
    auto gb34 = QuickCommands::parseUserDate("3/4/2026", *gbCal, gb);
    ASSERT_TRUE(gb34);
    EXPECT_EQ(gb34->order, "day/month/year");
    EXPECT_EQ(QuickCommands::mediumDate(gb34->date, *gbCal, gb), "3 Apr 2026");
    // 31 can't be a month, so neither month-first nor day-first reading can rescue this date.
    EXPECT_FALSE(QuickCommands::parseUserDate("31/31/2026", *usCal, us));
}

TEST(DayCounting, Titles) {
    // n is the date minus today in both directions, so its sign picks the wording: until with -3
    // is "was 3 days ago", while since with -1 is the ordinary "1 day since".
    struct Case {
        D direction;
        std::int64_t n;
        const char* title;
    };
    const Case cases[] = {
        {D::until, 0, "Dec 25, 2025 is today"},        {D::since, 0, "Dec 25, 2025 is today"},
        {D::until, 12, "12 days until Dec 25, 2025"},  {D::until, 1, "1 day until Dec 25, 2025"},
        {D::until, -3, "Dec 25, 2025 was 3 days ago"}, {D::since, 3, "Dec 25, 2025 is in 3 days"},
        {D::since, -1, "1 day since Dec 25, 2025"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuickCommands::daysTitle(c.direction, c.n, "Dec 25, 2025"), c.title);
}

TEST(DayCounting, RowsWithAPinnedClockAndZone) {
    const icu::Locale us("en_US");
    auto cal = calendarIn("America/New_York", us);
    // Late evening is chosen on purpose. At 23:30 in New York it is already 14 December in UTC, so
    // counting in the wrong zone would give 11 days, as would rounding down the elapsed time to
    // noon on the 25th.
    const Clock::time_point now = at("America/New_York", 2025, 12, 13, 23, 30);
    auto rows = QuickCommands::dayRows("days until 2025-12-25", now, *cal, us);
    ASSERT_TRUE(rows && rows->size() == 1);
    EXPECT_EQ((*rows)[0].id, "days.until.year-month-day");
    EXPECT_EQ((*rows)[0].title, "12 days until Dec 25, 2025");
    EXPECT_EQ((*rows)[0].subtitle, "Read as year-month-day · local calendar");
    EXPECT_EQ((*rows)[0].action,
              LauncherAction(LauncherAction::Copy{
                  "12 days until Dec 25, 2025 (Read as year-month-day · local calendar)"}));
    EXPECT_EQ((*rows)[0].badge, "Date");

    // Joins id and title so one comparison covers both. Anything but exactly one row becomes "-",
    // which fails the comparison instead of reading a row that isn't there.
    auto idTitle = [&](const char* text, Clock::time_point when) {
        auto r = QuickCommands::dayRows(text, when, *cal, us);
        return r && r->size() == 1 ? (*r)[0].id + " " + (*r)[0].title : std::string("-");
    };
    EXPECT_EQ(idTitle("days since 12/13/2025", now),
              "days.since.month/day/year Dec 13, 2025 is today");
    EXPECT_EQ(idTitle("days until 2025-12-10", now),
              "days.until.year-month-day Dec 10, 2025 was 3 days ago");
    EXPECT_EQ(idTitle("days since 2025-12-16", now),
              "days.since.year-month-day Dec 16, 2025 is in 3 days");
    // Half an hour before midnight, the next date is still a full day away.
    EXPECT_EQ(idTitle("days until 2025-12-14", now),
              "days.until.year-month-day 1 day until Dec 14, 2025");
    // Across the year's end and across the spring clock change (the day of
    // 9 March 2025 has 23 hours in New York): whole calendar days still.
    EXPECT_EQ(idTitle("days until 2026-01-01", now),
              "days.until.year-month-day 19 days until Jan 1, 2026");
    const Clock::time_point beforeChange = at("America/New_York", 2025, 3, 8, 0, 10);
    EXPECT_EQ(idTitle("days until 2025-03-10", beforeChange),
              "days.until.year-month-day 2 days until Mar 10, 2025");
    // Nearly three days have passed since 8 March began, yet the answer is 2, because dates are
    // counted and not hours.
    const Clock::time_point lateAfterChange = at("America/New_York", 2025, 3, 10, 23, 50);
    EXPECT_EQ(idTitle("days since 2025-03-08", lateAfterChange),
              "days.since.year-month-day 2 days since Mar 8, 2025");
    // Midnight exactly belongs to the new day, so 31 December is already one day back.
    EXPECT_EQ(idTitle("days since 2024-12-31", at("America/New_York", 2025, 1, 1, 0, 0)),
              "days.since.year-month-day 1 day since Dec 31, 2024");

    // Years far from today, beyond what a nanosecond clock can hold.
    const struct {
        const char* query;
        const char* title;
    } far[] = {
        {"days until 9999-12-31", "2912461 days until Dec 31, 9999"},
        {"days until 2300-01-01", "100095 days until Jan 1, 2300"},
        {"days since 1600-01-01", "155575 days since Jan 1, 1600"},
        {"days until 12/31/9999", "2912461 days until Dec 31, 9999"},
    };
    for (const auto& c : far) {
        auto r = QuickCommands::dayRows(c.query, now, *cal, us);
        ASSERT_TRUE(r && r->size() == 1) << c.query;
        EXPECT_EQ((*r)[0].title, c.title) << c.query;
    }

    // A recognised phrase with a bad date still returns a row, which explains the accepted forms
    // and has no action. The hint names the order of the locale in use.
    auto bad = *QuickCommands::dayRows("days until 2025-02-30", now, *cal, us);
    EXPECT_EQ(bad[0].id, "days.unreadable");
    EXPECT_EQ(bad[0].title, "Could not read “2025-02-30”.");
    EXPECT_EQ(
        bad[0].subtitle,
        "Use a year-month-day date, or a date in month/day/year order. The calendar is local.");
    EXPECT_TRUE(bad[0].action.is<LauncherAction::None>());
}

}  // namespace
}  // namespace tarnix::launcher
