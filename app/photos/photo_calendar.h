// The calendar arithmetic of photo questions over an ICU calendar: starts of
// days, adding units without wrapping, dates built from their parts, week
// intervals. Every answer that the calendar cannot give is none, so callers
// choose their own fallback.
//
// A PhotoCalendar owns a clone of the calendar it was made from and changes
// it on every call: one per thread, never shared.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <unicode/calendar.h>
#include <unicode/timezone.h>

namespace tarnix::photos {

using Instant = std::chrono::system_clock::time_point;

// The calendar units of date phrases.
enum class CalendarUnit { day, week, month, year };

// The date's parts in a calendar (month 1 to 12, weekday 1 Sunday to 7 Saturday).
struct CalendarParts {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int weekday = 0;
};

class PhotoCalendar {
  public:
    explicit PhotoCalendar(const icu::Calendar& calendar);
    PhotoCalendar(const PhotoCalendar& other);
    PhotoCalendar& operator=(const PhotoCalendar&) = delete;

    // The first instant of the day containing t; on a day whose midnight a
    // clock change skips, the first instant that exists.
    std::optional<Instant> startOfDay(Instant t);
    // t plus n units; the wall-clock time is kept across clock changes.
    std::optional<Instant> add(Instant t, CalendarUnit unit, int n);
    std::optional<Instant> addDays(Instant t, int n) { return add(t, CalendarUnit::day, n); }
    std::optional<CalendarParts> parts(Instant t);
    // The whole months from a to b (negative when b is before a).
    std::optional<int> monthsBetween(Instant a, Instant b);
    // The instant of year-month-day at the hour; the calendar rolls an
    // impossible day over (30 February is 2 March), callers check the month.
    std::optional<Instant> date(int year, int month, int day, int hour = 0);
    // The calendar week containing t, starting on the calendar's first
    // weekday: its start and the start of the next week.
    std::optional<std::pair<Instant, Instant>> weekInterval(Instant t);

  private:
    std::unique_ptr<icu::Calendar> calendar_;
};

// The user's calendar now: the locale's calendar and first weekday in the
// time zone the system has at this moment (a changed zone is followed).
std::unique_ptr<icu::Calendar> currentCalendar();
// The system's time zone at this moment.
std::unique_ptr<icu::TimeZone> systemTimeZone();

// A Gregorian calendar in the given zone, for the tests and the date texts
// of image files.
std::unique_ptr<icu::Calendar> gregorianCalendar(
    const icu::TimeZone& zone, const icu::Locale& locale = icu::Locale::getRoot());

}  // namespace tarnix::photos
