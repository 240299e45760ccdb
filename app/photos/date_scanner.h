// The date phrases of photo questions: the first English date phrase among
// a question's lower-case tokens becomes a half-open date range with a short
// label (and maybe a time of day), and its tokens are taken out so the
// question's parser does not read them again. Pure: everything follows from
// the tokens, the instant `now` and the calendar handed in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/calendar.h>

#include "photos/photo_calendar.h"

namespace tarnix::photos {

// A half-open range of instants (start <= d < end) with its label, written
// in the scanner's own grammar ("5 March 2024", "summer 2024", "last week"),
// so the label typed again is the same range measured from the new now.
struct PhotoDateRange {
    Instant start;
    Instant end;
    std::string label;
    bool operator==(const PhotoDateRange&) const = default;
};

enum class PhotoTimeOfDay { morning, afternoon, evening, night };

struct PhotoTimesOfDay {
    static std::string_view rawValue(PhotoTimeOfDay time);
    // "morning"/"mornings" … "night"/"nights"; none for other words.
    static std::optional<PhotoTimeOfDay> parse(std::string_view word);
    // Whether the date's hour in the calendar lies in the time's hours:
    // morning 5–11, afternoon 12–16, evening 17–20, night 21–4.
    static bool contains(PhotoTimeOfDay time, Instant date, const icu::Calendar& calendar);
};

class DateScanner {
  public:
    struct Found {
        PhotoDateRange range;
        std::size_t length = 0;  // tokens taken, counted from where the phrase starts
        std::optional<PhotoTimeOfDay> timeOfDay;
    };
    struct Result {
        std::optional<PhotoDateRange> range;
        std::optional<PhotoTimeOfDay> timeOfDay;
    };

    DateScanner(std::vector<std::string> tokens, Instant now, const icu::Calendar& calendar);

    // Finds the first date phrase and removes its tokens (with a "since"
    // before it); nothing changes when there is none. Once per scanner.
    Result scan();
    const std::vector<std::string>& tokens() const { return tokens_; }

  private:
    std::optional<Found> match(std::size_t i);
    std::optional<Found> followingDate(std::size_t j);
    std::optional<Found> core(std::size_t i);
    void absorbTimeOfDay(Found& found, std::size_t at) const;
    std::optional<Found> qualifiedUnit(std::string_view qualifier, CalendarUnit unit,
                                       std::string_view unitWord);
    std::optional<Found> monthPhrase(std::size_t i, int month);

    PhotoDateRange after(const PhotoDateRange& r);
    PhotoDateRange between(const PhotoDateRange& a, const PhotoDateRange& b) const;
    PhotoDateRange bareWeekend();
    PhotoDateRange lastWeekend();
    PhotoDateRange day(int offset, std::string label);
    PhotoDateRange trailing(int n, CalendarUnit unit, std::string_view unitWord);
    PhotoDateRange calendarUnit(CalendarUnit unit, int offset, std::string fallbackLabel);
    PhotoDateRange season(std::string_view name, std::optional<std::string_view> qualifier);
    PhotoDateRange season(std::string_view name, int year);
    std::optional<std::pair<Instant, Instant>> seasonBounds(std::string_view name, int year);
    PhotoDateRange monthRange(int month, int year);
    std::optional<PhotoDateRange> dayRange(int year, int month, int day);
    PhotoDateRange yearRange(int year);
    PhotoDateRange weekRange(Instant containing, std::string label);
    int monthYear(int month, std::string_view qualifier);
    int mostRecentYear(int month, int day);
    std::optional<int> month(std::string_view word, std::size_t at, bool qualified) const;
    Instant earliest();
    Instant at(Instant date, int hour);
    Instant thisWeekendSaturday();
    PhotoDateRange weekend(Instant saturday, std::string label);

    const std::string* token(std::size_t i) const {
        return i < tokens_.size() ? &tokens_[i] : nullptr;
    }
    Instant today() const { return today_; }
    Instant tomorrow() const { return tomorrow_; }
    CalendarParts nowParts() const { return nowParts_; }

    std::vector<std::string> tokens_;
    Instant now_;
    PhotoCalendar calendar_;
    Instant today_;
    Instant tomorrow_;
    CalendarParts nowParts_;
};

}  // namespace tarnix::photos
