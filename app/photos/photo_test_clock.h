// The pinned clock of the photo tests: wall times in a named zone, the
// calendar of that zone with the week starting on Monday or Sunday.
#pragma once

#include <memory>

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include "photos/photo_calendar.h"

namespace tarnix::photos::testing {

struct Wall {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

// The day the tests ask on: Friday 7 March 2025, noon.
constexpr Wall kFriday{2025, 3, 7, 12};

class TestClock {
  public:
    explicit TestClock(const char* zone = "Europe/Berlin",
                       UCalendarDaysOfWeek firstDay = UCAL_MONDAY) {
        std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(zone));
        calendar_ = gregorianCalendar(*tz);
        calendar_->setFirstDayOfWeek(firstDay);
    }
    const icu::Calendar& calendar() const { return *calendar_; }
    Instant at(Wall w) const {
        std::unique_ptr<icu::Calendar> c(calendar_->clone());
        UErrorCode status = U_ZERO_ERROR;
        c->clear();
        c->set(w.year, w.month - 1, w.day, w.hour, w.minute, 0);
        return Instant(std::chrono::milliseconds(static_cast<std::int64_t>(c->getTime(status))));
    }

  private:
    std::unique_ptr<icu::Calendar> calendar_;
};

// An instant written in UTC, for the clock changes.
inline Instant utc(int year, int month, int day, int hour) {
    return TestClock("UTC").at({year, month, day, hour});
}

}  // namespace tarnix::photos::testing
