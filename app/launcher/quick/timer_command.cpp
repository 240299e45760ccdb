/*
 * Turns "timer" texts into rows that start, reject or list countdowns. timerQuery separates the
 * bare word from a word with an argument, and parseTimerDuration reads the argument as a whole
 * number with an optional unit. timerRows then makes a single row for a start or a rejection, or
 * one row for each timer still running. Nothing is started or cancelled here: the rows only carry
 * the action.
 */
#include <unicode/regex.h>

#include <charconv>
#include <memory>

#include "launcher/quick/quick_commands.h"
#include "launcher/quick/quick_text.h"

namespace tarnix::launcher {

using namespace quick;

namespace {

constexpr const char* kDeliveredLate = "A sleeping computer may deliver this late.";
constexpr const char* kTryMessage = "Try timer 10m, timer 25 (minutes), timer 30s, or timer 2h.";
constexpr const char* kZeroMessage =
    "Say a length greater than zero. timer 10m and timer 25 are minutes.";
constexpr const char* kTooLongMessage = "Timers can be at most 24 hours.";

// Compiled once, on first use, and kept for the life of the program, since matchers refer back to
// their pattern. It has lower-case units only and is anchored at both ends, so the text must be
// lowered first and "10m30s" or "1.5h" does not match.
const icu::RegexPattern& timerPattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError pe;
        return std::unique_ptr<icu::RegexPattern>(icu::RegexPattern::compile(
            u"^(\\d+)\\s*(seconds?|secs?|minutes?|mins?|hours?|hrs?|sec|min|hr|[smh])?$", pe,
            status));
    }();
    return *pattern;
}

// `largest` is the count of this unit that makes exactly 24 hours: 86,400 seconds, 1,440 minutes
// or 24 hours. A change of the limit touches all three and kTooLongMessage.
struct Unit {
    std::int64_t secondsPer;
    std::int64_t largest;
};

// Whatever is not a spelling of seconds or hours counts as minutes, so a new unit in the pattern
// needs its own branch here.
Unit unitOf(const std::string& u) {
    if (u == "s" || u == "sec" || u == "secs" || u == "second" || u == "seconds")
        return {1, 86'400};
    if (u == "h" || u == "hr" || u == "hrs" || u == "hour" || u == "hours") return {3'600, 24};
    return {60, 1'440};
}

}  // namespace

std::optional<QuickCommands::TimerQuery> QuickCommands::timerQuery(std::string_view text) {
    const icu::UnicodeString t = trimmed(toIcu(text));
    const icu::UnicodeString lower = lowered(t);
    if (lower != u"timer" && !lower.startsWith(u"timer ")) return std::nullopt;
    // Five is the length of "timer". The outer trim has removed white space at the end, so the
    // rest is empty only for the bare word, which asks for the list.
    const icu::UnicodeString rest = trimmedSpaces(icu::UnicodeString(t, 5));
    if (rest.isEmpty()) return TimerQuery{TimerQuery::List{}};
    return parseTimerDuration(toUtf8(rest));
}

QuickCommands::TimerQuery QuickCommands::parseTimerDuration(std::string_view text) {
    // The matcher refers to this string without copying it, so the string must live as long as the
    // matcher does.
    const icu::UnicodeString t = lowered(trimmed(toIcu(text)));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(timerPattern().matcher(t, status));
    if (U_FAILURE(status) || !m->find(status)) return {TimerQuery::Invalid{kTryMessage}};
    const std::string digits = toUtf8(m->group(1, status));
    std::int64_t number = 0;
    // \d takes any script's digits; a number is read from ASCII digits only.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Also catches numbers too large for 64 bits, which therefore get the general hint.
    if (ec != std::errc() || end != digits.data() + digits.size())
        return {TimerQuery::Invalid{kTryMessage}};
    // A negative start means the unit group took no part in the match, so a bare number is
    // minutes: "25" gives 25 × 60 = 1500 seconds.
    const std::string unitText = m->start(2, status) < 0 ? "m" : toUtf8(m->group(2, status));
    const Unit unit = unitOf(unitText);
    if (number == 0) return {TimerQuery::Invalid{kZeroMessage}};
    // Compared before multiplying, so the product cannot exceed 86,400 and cannot overflow.
    if (number > unit.largest) return {TimerQuery::Invalid{kTooLongMessage}};
    const std::int64_t seconds = number * unit.secondsPer;
    return {TimerQuery::Start{seconds, TimerFormatting::label(seconds)}};
}

// Drops what is smaller than the units shown: 8100 seconds give 2 hours and 900 left over, so "2h
// 15m", while 599 give "9m".
std::string QuickCommands::remainingLabel(std::int64_t seconds) {
    if (seconds >= 3'600)
        return std::to_string(seconds / 3'600) + "h " + std::to_string(seconds % 3'600 / 60) + "m";
    if (seconds < 60) return std::to_string(seconds) + "s";
    return std::to_string(seconds / 60) + "m";
}

std::optional<std::vector<LauncherRow>> QuickCommands::timerRows(
    std::string_view query, Clock::time_point now, const icu::Locale& locale,
    const icu::TimeZone& zone, const std::vector<TimerRecord>& timers) {
    const std::optional<TimerQuery> q = timerQuery(query);
    if (!q) return std::nullopt;
    std::vector<LauncherRow> rows;
    if (const auto* start = std::get_if<TimerQuery::Start>(&q->value)) {
        rows.push_back(quickRow("timer", "Timer", "timer.start." + std::to_string(start->seconds),
                                "Start a timer for " + start->label, kDeliveredLate,
                                LauncherAction::StartTimer{start->seconds}, "↩ starts"));
        return rows;
    }
    if (const auto* invalid = std::get_if<TimerQuery::Invalid>(&q->value)) {
        // A rejected length still returns a row, so the text stays claimed and the user sees why
        // nothing can be started.
        rows.push_back(quickRow("timer", "Timer", "timer.rejected", invalid->message,
                                kDeliveredLate, LauncherAction::None{}, ""));
        return rows;
    }
    std::vector<TimerRecord> running;
    // Strictly later than now: a timer that ends at this very instant is no longer listed.
    for (const TimerRecord& t : timers)
        if (t.fireDate > now) running.push_back(t);
    // Stable, so timers with equal ends keep the order in which they were handed in and rows do
    // not swap places between keystrokes.
    std::ranges::stable_sort(running, {}, &TimerRecord::fireDate);
    for (const TimerRecord& t : running) {
        // Whole seconds left, truncated; a date beyond the clock's range only
        // comes from a hand-edited file and shows as it is counted here.
        const std::int64_t left =
            std::chrono::duration_cast<std::chrono::seconds>(t.fireDate - now).count();
        rows.push_back(quickRow("timer", "Timer", "timer." + t.id, t.label,
                                "Ends " + clockString(t.fireDate, zone, locale) +
                                    " · Return cancels · " + kDeliveredLate,
                                LauncherAction::CancelTimer{t.id},
                                remainingLabel(std::max<std::int64_t>(left, 0))));
    }
    // Reached with no rows both when no timers were handed in and when all of them had ended.
    if (rows.empty())
        rows.push_back(
            quickRow("timer", "Timer", "timer.empty", "No timers running",
                     std::string("Try timer 10m or timer 25 (minutes). ") + kDeliveredLate,
                     LauncherAction::None{}, ""));
    return rows;
}

}  // namespace tarnix::launcher
