// QuickCommands: five typed commands the panel answers in files mode above
// the file results: a countdown timer ("timer 10m", "timer"), the time in a
// city ("time in Tokyo"), a dictionary definition ("define serendipity"),
// days until or since a date ("days until 2025-12-25") and the files created
// today in Downloads ("downloads today"). Each family tests its command word
// with plain comparisons first, so texts that are not commands cost little.
// Row ids are the keys of the suggestion use counts: stable, exactly as built.
//
// Every function here is pure apart from what it is handed (clock, zone,
// locale, definition source, folder listing) and runs on the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include "launcher/launcher_row.h"
#include "launcher/timers/timer_store.h"

namespace tarnix::launcher {

struct QuickCommands {
    using Clock = std::chrono::system_clock;

    // ---- shared helpers

    // The argument after a lower-case command word ending in a space
    // ("time in ", "define "): the trimmed text's rest, trimmed, in the case
    // typed; none when the text does not begin with the word or nothing follows.
    static std::optional<std::string> cityQuery(std::string_view query, std::string_view prefix);
    // A time of day in the zone, in the locale's short hour-and-minute form.
    static std::string clockString(Clock::time_point date, const icu::TimeZone& zone,
                                   const icu::Locale& locale);

    // ---- timer

    struct TimerQuery {
        struct Start {
            std::int64_t seconds = 0;
            std::string label;
            bool operator==(const Start&) const = default;
        };
        struct Invalid {
            std::string message;
            bool operator==(const Invalid&) const = default;
        };
        struct List {
            bool operator==(const List&) const = default;
        };
        std::variant<Start, Invalid, List> value;
        bool operator==(const TimerQuery&) const = default;
    };

    // None when the text is not a timer command ("timer" or "timer " + more).
    static std::optional<TimerQuery> timerQuery(std::string_view text);
    // Always Start or Invalid.
    static TimerQuery parseTimerDuration(std::string_view text);
    // `timers` is the store's running list when the text is the list form.
    static std::optional<std::vector<LauncherRow>> timerRows(
        std::string_view query, Clock::time_point now, const icu::Locale& locale,
        const icu::TimeZone& zone, const std::vector<TimerRecord>& timers);
    // "1h 0m", "2h 15m", "9m", "45s".
    static std::string remainingLabel(std::int64_t seconds);

    // ---- world clock

    struct CityClock {
        std::string name;
        std::string label;
        std::string timeZoneID;
        bool operator==(const CityClock&) const = default;
    };
    struct CityMatch {
        struct One {
            CityClock city;
            bool operator==(const One&) const = default;
        };
        struct Ambiguous {
            std::vector<CityClock> cities;  // at least two, in table order
            bool operator==(const Ambiguous&) const = default;
        };
        struct None {
            bool operator==(const None&) const = default;
        };
        std::variant<One, Ambiguous, None> value;
        bool operator==(const CityMatch&) const = default;
    };

    // The 60 cities, in table order.
    static const std::vector<CityClock>& cities();
    // Case, diacritics and width folded, "," as a space, white space collapsed.
    static std::string normalizeCity(std::string_view text);
    static CityMatch resolveCity(std::string_view text);
    static std::string ambiguityMessage(std::string_view query,
                                        const std::vector<CityClock>& matches);
    // "UTC+9", "UTC-5", "UTC+5:30", "UTC+0".
    static std::string offsetString(std::int64_t seconds);
    static std::optional<std::vector<LauncherRow>> timeRows(std::string_view query,
                                                            Clock::time_point now,
                                                            const icu::TimeZone& localZone,
                                                            const icu::Locale& locale);

    // ---- define

    // A word's entry, or none.
    using DefinitionSource = std::function<std::optional<std::string>(std::string_view word)>;
    // The installed WordNet dictionary's entry for the word.
    static std::optional<std::string> systemDefinition(std::string_view word);
    // Whether the installed dictionary's files are there.
    static bool systemDictionaryInstalled();
    // Without a dictionary the row says how to install one instead of
    // claiming the word has no entry.
    static std::optional<std::vector<LauncherRow>> defineRows(std::string_view query,
                                                              const DefinitionSource& define,
                                                              bool dictionaryInstalled = true);

    // ---- day counting

    enum class DayDirection { until, since };
    struct DaysPhrase {
        DayDirection direction;
        std::string text;
    };
    // Dates stay ICU instants (milliseconds as a double): the system clock's
    // nanoseconds reach only 1677–2262, and a four-digit year goes further.
    struct UserDate {
        UDate date;
        std::string order;
    };

    static std::optional<DaysPhrase> daysPhrase(std::string_view query);
    // "year/month/day", "day/month/year" or "month/day/year".
    static std::string localeDateOrder(const icu::Locale& locale);
    static std::vector<std::string> numericDatePatterns(std::string_view order);
    // 12:00 of the typed day in the calendar's zone; none unless a real day.
    static std::optional<UDate> parseISODate(std::string_view text, const icu::Calendar& calendar);
    static std::optional<UserDate> parseUserDate(std::string_view text,
                                                 const icu::Calendar& calendar,
                                                 const icu::Locale& locale);
    static std::string mediumDate(UDate date, const icu::Calendar& calendar,
                                  const icu::Locale& locale);
    static std::string daysTitle(DayDirection direction, std::int64_t daysUntil,
                                 std::string_view written);
    static std::optional<std::vector<LauncherRow>> dayRows(std::string_view query,
                                                           Clock::time_point now,
                                                           const icu::Calendar& calendar,
                                                           const icu::Locale& locale);

    // ---- downloads today

    struct ListedDownload {
        std::string url;  // the file's path
        Clock::time_point created;
        bool operator==(const ListedDownload&) const = default;
    };
    struct ReadError {
        std::string reason;
        bool operator==(const ReadError&) const = default;
    };
    static constexpr std::size_t kDownloadRows = 20;

    static bool isDownloadsToday(std::string_view text);
    // The regular files of the folder with a creation date, in listing order.
    static std::variant<std::vector<ListedDownload>, ReadError> listDownloads(
        const std::string& folder);
    static std::vector<LauncherRow> rows(const std::vector<ListedDownload>& downloads,
                                         Clock::time_point now, const icu::Calendar& calendar);
    static LauncherRow unreadableDownloadsRow(std::string_view path, std::string_view reason);
    // The user's Downloads folder (the XDG user folder, else ~/Downloads).
    static std::string downloadsFolder();

    // ---- dispatcher

    // What one answer reads besides the text; the current system values by
    // default, pinned by tests.
    struct Environment {
        Clock::time_point now;
        std::unique_ptr<icu::Calendar> calendar;  // with the local time zone
        icu::Locale locale;
        std::function<std::vector<TimerRecord>(Clock::time_point)> activeTimers;
        DefinitionSource define;
        bool dictionaryInstalled = true;
        std::string downloads;  // the folder "downloads today" lists

        // The system's clock, calendar, zone and locale now, the shared timer
        // store, the installed dictionary and the user's Downloads folder.
        static Environment current();
    };

    // The rows of the first family that claims the text; none when no
    // command applies. The timer store is read only for the list form.
    static std::vector<LauncherRow> rows(std::string_view text);
    static std::vector<LauncherRow> rows(std::string_view text, const Environment& env);
};

}  // namespace tarnix::launcher
