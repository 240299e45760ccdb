/*
 * Decides which command family answers a typed text and gathers what the families need. The
 * text-only entry first applies a cheap test of the command words, then builds an environment from
 * the system and passes both to the second overload. That overload asks timer, world clock,
 * definition and day counting in turn, stopping at the first that returns a value, and lists the
 * downloads folder last.
 */
#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include "launcher/quick/quick_commands.h"
#include "launcher/quick/quick_text.h"

namespace tarnix::launcher {

using namespace quick;

namespace {

// Whether any family could claim the text: the command words alone, so that
// the clock, calendar and locale are looked up only for such texts.
bool mayBeCommand(std::string_view text) {
    // This test may let too much through but must not miss a command. "timerx" passes here and is
    // turned down later by timerQuery, whereas a family absent from this list would never be
    // asked. A new command word has to be added here too.
    const std::string t = loweredTrimmed(text);
    return t.starts_with("timer") || t.starts_with("time in ") || t.starts_with("define ") ||
           t.starts_with("days until ") || t.starts_with("days since ") ||
           QuickCommands::isDownloadsToday(t);
}

}  // namespace

// The timer store and the dictionary entry are wrapped in functions and read only when called. The
// dictionary check and the folder path are worked out at once.
QuickCommands::Environment QuickCommands::Environment::current() {
    Environment env;
    env.now = Clock::now();
    // The host's zone and locale as they are now, so a change shows on the
    // next keystroke.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    // One status covers both ways of creating the calendar. After a failure the calendar is
    // cleared, and rows then answers nothing instead of working with a half-made one.
    UErrorCode status = U_ZERO_ERROR;
    env.locale = icu::Locale::getDefault();
    env.calendar.reset(zone ? icu::Calendar::createInstance(zone.release(), env.locale, status)
                            : icu::Calendar::createInstance(env.locale, status));
    if (U_FAILURE(status)) env.calendar.reset();
    env.activeTimers = [](Clock::time_point now) { return TimerStore::shared().activeTimers(now); };
    env.define = [](std::string_view word) { return systemDefinition(word); };
    env.dictionaryInstalled = systemDictionaryInstalled();
    env.downloads = downloadsFolder();
    return env;
}

std::vector<LauncherRow> QuickCommands::rows(std::string_view text) {
    if (!mayBeCommand(text)) return {};
    return rows(text, Environment::current());
}

// Takes every outside value from env, so the same text and environment can be replayed in a test.
std::vector<LauncherRow> QuickCommands::rows(std::string_view text, const Environment& env) {
    if (!env.calendar) return {};
    // Refers to the zone inside env.calendar, so it is valid only as long as the environment is.
    const icu::TimeZone& zone = env.calendar->getTimeZone();
    // Parsed here just to learn whether the store is needed; timerRows parses the text again for
    // itself.
    const std::optional<TimerQuery> timer = timerQuery(text);
    std::vector<TimerRecord> timers;
    if (timer && std::holds_alternative<TimerQuery::List>(timer->value) && env.activeTimers)
        timers = env.activeTimers(env.now);
    // A value ends the search even if its row only reports a problem: "timer 0" is answered by the
    // timer family and goes no further.
    if (auto r = timerRows(text, env.now, env.locale, zone, timers)) return std::move(*r);
    if (auto r = timeRows(text, env.now, zone, env.locale)) return std::move(*r);
    if (auto r = defineRows(text, env.define, env.dictionaryInstalled)) return std::move(*r);
    if (auto r = dayRows(text, env.now, *env.calendar, env.locale)) return std::move(*r);
    if (!isDownloadsToday(text)) return {};
    auto listing = listDownloads(env.downloads);
    if (const auto* error = std::get_if<ReadError>(&listing))
        return {unreadableDownloadsRow(env.downloads, error->reason)};
    return rows(std::get<std::vector<ListedDownload>>(listing), env.now, *env.calendar);
}

}  // namespace tarnix::launcher
