/*
 * Pins what the quick commands answer, from typed text to finished row, with the clock, zone and
 * locale passed in. The helper, timer and world clock tests call the parsing and row functions
 * directly, mostly as tables of typed text and expected result. The dispatcher test goes through
 * the text-and-environment overload of rows, with a prepared environment that counts reads of the
 * timer store. Row ids, titles and messages are compared literally, so a change of wording in the
 * commands has to be made here as well.
 */
#include "launcher/quick/quick_commands.h"

#include <gtest/gtest.h>

#include <unicode/calendar.h>
#include <unicode/timezone.h>

namespace tarnix::launcher {
namespace {

using Clock = QuickCommands::Clock;
using TQ = QuickCommands::TimerQuery;

// 2025-12-13 12:00:00 UTC.
const Clock::time_point kNoon = Clock::from_time_t(1'765'627'200);

// The caller owns the zone. It has to outlive calls that take it by reference, or be released to a
// calendar that adopts it.
std::unique_ptr<icu::TimeZone> zone(const char* id) {
    return std::unique_ptr<icu::TimeZone>(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
}

// The command word matches in any case, but the argument comes back as typed, capitals and accents
// included. "time in" gives none because the prefix ends in a space that the trimmed text lacks,
// and "redefine x" gives none because the word must stand at the very start.
TEST(QuickCommandHelpers, CityQueryTakesTheArgumentInTheCaseTyped) {
    EXPECT_EQ(QuickCommands::cityQuery("  Time in   São Paulo  ", "time in "), "São Paulo");
    EXPECT_EQ(QuickCommands::cityQuery("DEFINE Serendipity", "define "), "Serendipity");
    EXPECT_EQ(QuickCommands::cityQuery("time in", "time in "), std::nullopt);
    EXPECT_EQ(QuickCommands::cityQuery("define    \n", "define "), std::nullopt);
    EXPECT_EQ(QuickCommands::cityQuery("redefine x", "define "), std::nullopt);
}

// Noon UTC is 21:00 in Tokyo, so one instant shows both the zone shift and the choice between a
// 24-hour and a 12-hour clock. The US form is checked in two parts, which leaves the kind of space
// before PM open.
TEST(QuickCommandHelpers, ClockStringFollowsZoneAndLocale) {
    const auto tokyo = zone("Asia/Tokyo");
    EXPECT_EQ(QuickCommands::clockString(kNoon, *tokyo, icu::Locale("de_DE")), "21:00");
    const std::string us = QuickCommands::clockString(kNoon, *tokyo, icu::Locale("en_US"));
    EXPECT_EQ(us.substr(0, 4), "9:00");
    EXPECT_NE(us.find("PM"), std::string::npos);
}

// Each case goes through timerQuery, so none means "not a timer command", while Invalid means the
// text was claimed and gets a message. A tab after the word gives none, since only a plain space
// separates the word from its argument.
TEST(TimerCommand, Phrases) {
    struct Case {
        const char* text;
        std::optional<TQ> expected;
    };
    const std::string tryMessage = "Try timer 10m, timer 25 (minutes), timer 30s, or timer 2h.";
    const std::string zero = "Say a length greater than zero. timer 10m and timer 25 are minutes.";
    const std::string tooLong = "Timers can be at most 24 hours.";
    // The limits are tested on both sides in each unit: 24h, 1440 and 86400s all give 86400
    // seconds, and one more of any of them is too long. A twenty-digit number does not fit 64
    // bits, so it gets the general hint and not the length message.
    const Case cases[] = {
        {"timer", TQ{TQ::List{}}},
        {"TIMER", TQ{TQ::List{}}},
        {"  timer  ", TQ{TQ::List{}}},
        {"timerx 5", std::nullopt},
        {"timer\t5", std::nullopt},
        {"time in tokyo", std::nullopt},
        {"timer 25", TQ{TQ::Start{1500, "25 minutes"}}},
        {"timer 90s", TQ{TQ::Start{90, "90 seconds"}}},
        {"timer 120s", TQ{TQ::Start{120, "2 minutes"}}},
        {"timer 24h", TQ{TQ::Start{86400, "24 hours"}}},
        {"timer 1440", TQ{TQ::Start{86400, "24 hours"}}},
        {"timer 86400s", TQ{TQ::Start{86400, "24 hours"}}},
        {"timer 10 min", TQ{TQ::Start{600, "10 minutes"}}},
        {"Timer 10M", TQ{TQ::Start{600, "10 minutes"}}},
        {"timer   10m", TQ{TQ::Start{600, "10 minutes"}}},
        {"timer 2 hours", TQ{TQ::Start{7200, "2 hours"}}},
        {"timer 1 sec", TQ{TQ::Start{1, "1 second"}}},
        {"timer 0", TQ{TQ::Invalid{zero}}},
        {"timer 0h", TQ{TQ::Invalid{zero}}},
        {"timer 1441", TQ{TQ::Invalid{tooLong}}},
        {"timer 25h", TQ{TQ::Invalid{tooLong}}},
        {"timer 86401s", TQ{TQ::Invalid{tooLong}}},
        {"timer 1.5h", TQ{TQ::Invalid{tryMessage}}},
        {"timer 10m30s", TQ{TQ::Invalid{tryMessage}}},
        {"timer -5", TQ{TQ::Invalid{tryMessage}}},
        {"timer five", TQ{TQ::Invalid{tryMessage}}},
        {"timer 99999999999999999999", TQ{TQ::Invalid{tryMessage}}},
        {"timer ٣", TQ{TQ::Invalid{tryMessage}}},  // a digit of another script
    };
    for (const Case& c : cases) EXPECT_EQ(QuickCommands::timerQuery(c.text), c.expected) << c.text;
}

// Covers the four shapes of answer: a start row, a rejection, the empty list and the running list.
// The first three pass no timers, so their rows depend on the text alone.
TEST(TimerCommand, RowsOfStartRejectAndList) {
    const auto utc = zone("UTC");
    const icu::Locale en("en_US");
    auto start = QuickCommands::timerRows("timer 10m", kNoon, en, *utc, {});
    ASSERT_TRUE(start && start->size() == 1);
    EXPECT_EQ((*start)[0].id, "timer.start.600");
    EXPECT_EQ((*start)[0].title, "Start a timer for 10 minutes");
    EXPECT_EQ((*start)[0].subtitle, "A sleeping computer may deliver this late.");
    EXPECT_EQ((*start)[0].action, LauncherAction(LauncherAction::StartTimer{600}));
    EXPECT_EQ((*start)[0].accessory, "↩ starts");
    EXPECT_EQ((*start)[0].badge, "Timer");
    EXPECT_EQ((*start)[0].symbol, "timer");

    auto rejected = QuickCommands::timerRows("timer 0", kNoon, en, *utc, {});
    ASSERT_TRUE(rejected && rejected->size() == 1);
    EXPECT_EQ((*rejected)[0].id, "timer.rejected");
    EXPECT_TRUE((*rejected)[0].action.is<LauncherAction::None>());

    // The empty list still answers with one row, which differs from no value at all: the command
    // has claimed the text.
    auto none = QuickCommands::timerRows("timer", kNoon, en, *utc, {});
    ASSERT_TRUE(none && none->size() == 1);
    EXPECT_EQ((*none)[0].id, "timer.empty");
    EXPECT_EQ((*none)[0].subtitle,
              "Try timer 10m or timer 25 (minutes). A sleeping computer may deliver this late.");

    // Earliest end first, equal ends in the order received, ended ones left out.
    const std::vector<TimerRecord> timers = {
        {"B", kNoon + std::chrono::seconds(3600), 3600, "1 hour"},
        {"A", kNoon + std::chrono::seconds(599) + std::chrono::milliseconds(900), 600,
         "10 minutes"},
        {"C", kNoon + std::chrono::seconds(3600), 3600, "1 hour"},
        {"D", kNoon, 60, "1 minute"},
    };
    // Of the four records D ends exactly now and is dropped, which leaves three rows. A has 599.9
    // seconds left, which truncates to 599 and shows as "9m", not "10m".
    auto list = QuickCommands::timerRows("timer", kNoon, en, *utc, timers);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].id, "timer.A");
    EXPECT_EQ((*list)[0].accessory, "9m");
    EXPECT_EQ((*list)[0].action, LauncherAction(LauncherAction::CancelTimer{"A"}));
    EXPECT_EQ((*list)[1].id, "timer.B");
    EXPECT_EQ((*list)[1].accessory, "1h 0m");
    EXPECT_EQ((*list)[2].id, "timer.C");
    // timers[0] is B, the first record handed in, yet its row is the second one after sorting.
    const std::string ends = QuickCommands::clockString(timers[0].fireDate, *utc, en);
    EXPECT_EQ((*list)[1].subtitle,
              "Ends " + ends + " · Return cancels · A sleeping computer may deliver this late.");
}

// The pairs sit on both sides of each change of form: 59 and 60 seconds, 3599 and 3600. Smaller
// units are dropped and not rounded, so 3599 seconds read "59m".
TEST(TimerCommand, RemainingLabel) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0s"},   {45, "45s"},   {59, "59s"},     {60, "1m"},
        {599, "9m"}, {3599, "59m"}, {3600, "1h 0m"}, {8100, "2h 15m"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(QuickCommands::remainingLabel(seconds), text) << seconds;
}

// A comma turns into a space before white space is collapsed, so "PORTLAND,MAINE" still becomes
// two words. Full stops stay, which is why "d.c." keeps its dots.
TEST(WorldClock, TableAndNormalizing) {
    EXPECT_EQ(QuickCommands::cities().size(), 60u);
    EXPECT_EQ(QuickCommands::normalizeCity("  Washington,   D.C. "), "washington d.c.");
    EXPECT_EQ(QuickCommands::normalizeCity("PORTLAND,MAINE"), "portland maine");
    EXPECT_EQ(QuickCommands::normalizeCity("São"), "sao");
    EXPECT_EQ(QuickCommands::normalizeCity("ＴＯＫＹＯ"), "tokyo");
}

// Pins how much of a name is enough: "tok" finds Tokyo, while "portland" fits two cities and must
// not pick one. "washington dc" finds nothing, because the dots of "D.C." are part of the
// normalized name.
TEST(WorldClock, Resolving) {
    using M = QuickCommands::CityMatch;
    // Folds the three kinds of match into one string, so that a table of plain text pairs can
    // cover them all. An ambiguous result is reduced to its number of cities.
    auto label = [](const M& m) -> std::string {
        if (const auto* one = std::get_if<M::One>(&m.value)) return one->city.label;
        if (const auto* many = std::get_if<M::Ambiguous>(&m.value))
            return "ambiguous:" + std::to_string(many->cities.size());
        return "none";
    };
    const std::pair<const char*, const char*> cases[] = {
        {"portland maine", "Portland, Maine"},
        {"portland", "ambiguous:2"},
        {"washington", "Washington, D.C."},
        {"Washington, D.C.", "Washington, D.C."},
        {"new", "ambiguous:2"},
        {"tok", "Tokyo"},
        {"washington dc", "none"},
        {"", "none"},
        {"s", "ambiguous:8"},
        {"são paulo", "Sao Paulo"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(label(QuickCommands::resolveCity(text)), expected) << text;
}

TEST(WorldClock, AmbiguityAndOffsets) {
    const auto portland =
        std::get<QuickCommands::CityMatch::Ambiguous>(QuickCommands::resolveCity("portland").value);
    EXPECT_EQ(QuickCommands::ambiguityMessage("Portland", portland.cities),
              "“Portland” matches Portland, Maine; Portland, Oregon. Name one of them — Tarnix "
              "will not guess.");
    // "s" fits eight cities, of which six are named and the rest are counted as "2 more".
    const auto s =
        std::get<QuickCommands::CityMatch::Ambiguous>(QuickCommands::resolveCity("s").value);
    EXPECT_EQ(QuickCommands::ambiguityMessage("s", s.cities),
              "“s” matches San Francisco; Sao Paulo; Seattle; Seoul; Shanghai; Singapore; and 2 "
              "more. Name one of "
              "them — Tarnix will not guess.");
    // Minutes appear only when they are not zero: 19800 seconds are 5 hours and 30 minutes, while
    // 32400 are exactly 9 hours. In -12600 the sign belongs to the whole offset, so it reads
    // "UTC-3:30".
    const std::pair<std::int64_t, const char*> offsets[] = {
        {32400, "UTC+9"}, {-18000, "UTC-5"},    {19800, "UTC+5:30"},
        {0, "UTC+0"},     {-12600, "UTC-3:30"}, {20700, "UTC+5:45"},
    };
    for (const auto& [s2, text] : offsets) EXPECT_EQ(QuickCommands::offsetString(s2), text);
}

TEST(WorldClock, Rows) {
    const auto berlin = zone("Europe/Berlin");
    const icu::Locale de("de_DE");
    // Gives "-" both when the text is not claimed and when there is not exactly one row, so a
    // comparison with a real id also proves that a single row came back.
    auto idOf = [&](const char* text, Clock::time_point now = kNoon) {
        auto rows = QuickCommands::timeRows(text, now, *berlin, de);
        return rows && rows->size() == 1 ? (*rows)[0].id : std::string("-");
    };
    EXPECT_EQ(idOf("time in tokyo"), "time.Asia/Tokyo.Tokyo");
    EXPECT_EQ(idOf("Time in TOKYO"), "time.Asia/Tokyo.Tokyo");
    EXPECT_EQ(idOf("time in  Tokyo "), "time.Asia/Tokyo.Tokyo");
    EXPECT_EQ(idOf("time in Washington, D.C."), "time.America/New_York.Washington, D.C.");
    EXPECT_EQ(idOf("time in washington"), "time.America/New_York.Washington, D.C.");
    // An ambiguous or unknown city still yields a row with a fixed id. Only a text without the
    // command form, such as "time in" with no city, yields no value.
    EXPECT_EQ(idOf("time in portland"), "time.ambiguous");
    EXPECT_EQ(idOf("time in portland oregon"), "time.America/Los_Angeles.Portland, Oregon");
    EXPECT_EQ(idOf("time in washington dc"), "time.none");
    EXPECT_FALSE(QuickCommands::timeRows("time in", kNoon, *berlin, de));
    EXPECT_FALSE(QuickCommands::timeRows("times in Tokyo", kNoon, *berlin, de));

    // Berlin is one hour ahead of UTC in December, so noon UTC shows as 13:00 local and 21:00 in
    // Tokyo. The copy action carries the same text as the title.
    auto tokyo = *QuickCommands::timeRows("time in Tokyo", kNoon, *berlin, de);
    EXPECT_EQ(tokyo[0].title, "13:00 local · 21:00 in Tokyo · UTC+9 · no DST");
    EXPECT_EQ(tokyo[0].subtitle, "Local time and Tokyo");
    EXPECT_EQ(tokyo[0].action, LauncherAction(LauncherAction::Copy{tokyo[0].title}));
    EXPECT_EQ(tokyo[0].badge, "Time");

    // The title uses the name from the city table, not the accented spelling that was typed.
    auto sao = *QuickCommands::timeRows("time in São Paulo", kNoon, *berlin, de);
    EXPECT_NE(sao[0].title.find("in Sao Paulo"), std::string::npos);
    auto unknown = *QuickCommands::timeRows("time in new york city", kNoon, *berlin, de);
    EXPECT_EQ(unknown[0].title, "No time zone for “new york city” in Tarnix’s city list.");

    // London in winter and in summer; Kolkata and Phoenix never observe DST.
    const Clock::time_point july = Clock::from_time_t(1'752'408'000);  // 2025-07-13 12:00 UTC
    // Dereferences the result without a check, so it may only be given texts that the world clock
    // claims.
    auto title = [&](const char* text, Clock::time_point now) {
        return (*QuickCommands::timeRows(text, now, *berlin, de))[0].title;
    };
    // "DST" describes the given instant and not the zone: London reads "no DST" in December and
    // "DST" in July.
    EXPECT_TRUE(title("time in london", kNoon).ends_with("UTC+0 · no DST"));
    EXPECT_TRUE(title("time in london", july).ends_with("UTC+1 · DST"));
    EXPECT_TRUE(title("time in mumbai", july).ends_with("UTC+5:30 · no DST"));
    EXPECT_TRUE(title("time in new delhi", kNoon).ends_with("UTC+5:30 · no DST"));
    EXPECT_TRUE(title("time in phoenix", july).ends_with("UTC-7 · no DST"));
}

// Builds an environment in which nothing comes from the machine running the tests. The counter is
// kept by pointer, so the caller's int must outlive the environment.
QuickCommands::Environment pinnedEnvironment(int* timerReads) {
    QuickCommands::Environment env;
    env.now = kNoon;
    UErrorCode status = U_ZERO_ERROR;
    env.locale = icu::Locale("en_US");
    // The calendar adopts the zone, hence the release. Its New York zone is also the local zone
    // the dispatcher hands to the families.
    env.calendar.reset(
        icu::Calendar::createInstance(zone("America/New_York").release(), env.locale, status));
    env.activeTimers = [timerReads](Clock::time_point) {
        ++*timerReads;
        return std::vector<TimerRecord>();
    };
    // Knows one word in two spellings, so the dispatcher test does not depend on the case in which
    // the word reaches the source.
    env.define = [](std::string_view w) -> std::optional<std::string> {
        if (w == "word" || w == "WORD") return std::string("a unit of language");
        return std::nullopt;
    };
    // A path expected not to exist, which makes the downloads command take its error branch
    // without touching a real folder.
    env.downloads = "/nonexistent-tarnix-downloads";
    return env;
}

// Checks which family claims a text and what the dispatcher reads on the way. The read counter
// runs through the whole test, so the order of these expectations matters.
TEST(QuickCommandDispatcher, AsksTheFamiliesInOrder) {
    int reads = 0;
    const QuickCommands::Environment env = pinnedEnvironment(&reads);
    auto firstId = [&](const char* text) {
        const std::vector<LauncherRow> rows = QuickCommands::rows(text, env);
        return rows.empty() ? std::string() : rows.front().id;
    };
    EXPECT_EQ(firstId("TIMER 5m"), "timer.start.300");
    EXPECT_EQ(reads, 0);  // only the list form reads the store
    EXPECT_EQ(firstId("timer"), "timer.empty");
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(firstId("Time In tokyo"), "time.Asia/Tokyo.Tokyo");
    EXPECT_EQ(firstId("Define word"), "define.word");
    EXPECT_EQ(firstId("Days Until 2025-12-25"), "days.until.year-month-day");
    EXPECT_EQ(firstId("\n  DOWNLOADS TODAY"), "downloads.unreadable");
    // Command words without an argument and texts that merely resemble a command must give no rows
    // at all, leaving the panel to its other results.
    for (const char* nothing :
         {"time in", "define", "days until", "days since", "weather", "times in Tokyo"})
        EXPECT_TRUE(QuickCommands::rows(nothing, env).empty()) << nothing;
    // Still one: none of the texts after the bare "timer" has read the store again.
    EXPECT_EQ(reads, 1);
    const std::vector<LauncherRow> missing = QuickCommands::rows("downloads today", env);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].subtitle, "/nonexistent-tarnix-downloads: the folder is missing");
}

}  // namespace
}  // namespace tarnix::launcher
