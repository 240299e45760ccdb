/*
 * Does calendar arithmetic by loading an instant into the ICU calendar, changing or reading its
 * fields, and converting the result back. Each operation sets the calendar's time or clears its
 * fields first, so nothing carries over from one call to the next except the zone, the locale's
 * week rules and the option for skipped times. ICU calls do nothing once their status holds a
 * failure, which is why one check at the end of a method covers the calls before it. The free
 * functions at the end build the zones and calendars that a PhotoCalendar can be made from.
 */
#include "photos/photo_calendar.h"

#include <QByteArray>
#include <QTimeZone>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

namespace tarnix::photos {

namespace {

// A UDate is a double counting milliseconds since 1970. Finer parts are cut off: 1.2345678 seconds
// becomes 1234, so results that pass through the calendar are whole milliseconds.
UDate toUDate(Instant t) {
    return static_cast<UDate>(
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

Instant fromUDate(UDate d) {
    return Instant(std::chrono::milliseconds(static_cast<std::int64_t>(d)));
}

// These are the fields that add counts in. UCAL_DATE is the day of the month, and adding to it
// carries into the next month.
UCalendarDateFields field(CalendarUnit unit) {
    switch (unit) {
        case CalendarUnit::day:
            return UCAL_DATE;
        case CalendarUnit::week:
            return UCAL_WEEK_OF_YEAR;
        case CalendarUnit::month:
            return UCAL_MONTH;
        case CalendarUnit::year:
            return UCAL_YEAR;
    }
    return UCAL_DATE;
}

}  // namespace

// The clone may come back null. The constructor does not report that; instead each operation
// answers none.
PhotoCalendar::PhotoCalendar(const icu::Calendar& calendar) : calendar_(calendar.clone()) {
    // A midnight that a clock change skips starts its day at the first
    // instant that exists, not an hour into it.
    if (calendar_) calendar_->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
}

// The clone carries the option for skipped times along, so it need not be set again. The copy has
// its own calendar, and changes to one do not reach the other.
PhotoCalendar::PhotoCalendar(const PhotoCalendar& other)
    : calendar_(other.calendar_ ? other.calendar_->clone() : nullptr) {}

std::optional<Instant> PhotoCalendar::startOfDay(Instant t) {
    if (!calendar_) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar_->setTime(toUDate(t), status);
    // The fields set here replace those that setTime gave, and getTime works out the instant from
    // them: 15:42:10.250 becomes 00:00:00.000 on the same date.
    calendar_->set(UCAL_HOUR_OF_DAY, 0);
    calendar_->set(UCAL_MINUTE, 0);
    calendar_->set(UCAL_SECOND, 0);
    calendar_->set(UCAL_MILLISECOND, 0);
    const UDate d = calendar_->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(d);
}

std::optional<Instant> PhotoCalendar::add(Instant t, CalendarUnit unit, int n) {
    if (!calendar_) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar_->setTime(toUDate(t), status);
    // A negative n goes back. A day that the target month lacks is pinned to its last one, so 31
    // January plus one month is the end of February, not a day in March.
    calendar_->add(field(unit), n, status);
    const UDate d = calendar_->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(d);
}

std::optional<int> PhotoCalendar::monthsBetween(Instant a, Instant b) {
    if (!calendar_) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar_->setTime(toUDate(a), status);
    // Counts completed months: from 15 January to 14 March is 1, to 15 March at the same time of
    // day is 2. The call also moves the calendar towards b, so its time afterwards is no longer a.
    const int32_t months = calendar_->fieldDifference(toUDate(b), UCAL_MONTH, status);
    if (U_FAILURE(status)) return std::nullopt;
    return months;
}

std::optional<CalendarParts> PhotoCalendar::parts(Instant t) {
    if (!calendar_) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar_->setTime(toUDate(t), status);
    CalendarParts p;
    // The extended year is one running number without an era, and date() sets the same field, so a
    // year read here can be passed back there.
    p.year = calendar_->get(UCAL_EXTENDED_YEAR, status);
    // ICU counts months from 0, so January is 0 there and 1 here; date() subtracts the 1 again.
    p.month = calendar_->get(UCAL_MONTH, status) + 1;
    p.day = calendar_->get(UCAL_DATE, status);
    p.hour = calendar_->get(UCAL_HOUR_OF_DAY, status);
    p.weekday = calendar_->get(UCAL_DAY_OF_WEEK, status);
    if (U_FAILURE(status)) return std::nullopt;
    return p;
}

std::optional<Instant> PhotoCalendar::date(int year, int month, int day, int hour) {
    if (!calendar_) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // Without this, the minutes, seconds and other fields of an earlier call would leak into the
    // new date. Cleared minutes, seconds and milliseconds count as 0.
    calendar_->clear();
    calendar_->set(UCAL_EXTENDED_YEAR, year);
    calendar_->set(UCAL_MONTH, month - 1);
    calendar_->set(UCAL_DATE, day);
    calendar_->set(UCAL_HOUR_OF_DAY, hour);
    const UDate d = calendar_->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(d);
}

std::optional<std::pair<Instant, Instant>> PhotoCalendar::weekInterval(Instant t) {
    const std::optional<Instant> day = startOfDay(t);
    if (!day) return std::nullopt;
    const std::optional<CalendarParts> p = parts(*day);
    if (!p) return std::nullopt;
    // The days since the week began. With Monday (2) as the first weekday, Wednesday (4) gives (4
    // - 2 + 7) % 7 = 2 and Sunday (1) gives 6. The + 7 keeps the remainder from being negative.
    const int back = (p->weekday - static_cast<int>(calendar_->getFirstDayOfWeek()) + 7) % 7;
    const std::optional<Instant> shifted = addDays(*day, -back);
    // addDays keeps the wall-clock time. If t's day began at 01:00 because its midnight was
    // skipped, the shifted instant is 01:00 too and must be taken back to that day's own start.
    const std::optional<Instant> start = shifted ? startOfDay(*shifted) : std::nullopt;
    if (!start) return std::nullopt;
    // A calendar week is added instead of 168 hours, because a week with a one-hour clock change
    // lasts 167 or 169.
    const std::optional<Instant> end = add(*start, CalendarUnit::week, 1);
    if (!end) return std::nullopt;
    return std::pair{*start, *end};
}

std::unique_ptr<icu::TimeZone> systemTimeZone() {
    // Qt reads the zone again when the system's zone changes; ICU's own
    // default stays with the zone the process started in.
    const QByteArray id = QTimeZone::systemTimeZoneId();
    // ICU's default stands in when Qt has no id. For an id that ICU does not know, createTimeZone
    // returns its unknown zone, which behaves like GMT, and not null.
    return std::unique_ptr<icu::TimeZone>(
        id.isEmpty() ? icu::TimeZone::createDefault()
                     : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.constData())));
}

std::unique_ptr<icu::Calendar> currentCalendar() {
    // The calendar copies the zone, so the temporary may go at the end of this statement. The
    // locale supplies the first weekday.
    return gregorianCalendar(*systemTimeZone(), icu::Locale::getDefault());
}

// Returns null when ICU reports a failure. PhotoCalendar takes a reference, so a caller must check
// before dereferencing.
std::unique_ptr<icu::Calendar> gregorianCalendar(const icu::TimeZone& zone,
                                                 const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, locale, status);
    if (U_FAILURE(status)) return nullptr;
    return calendar;
}

}  // namespace tarnix::photos
