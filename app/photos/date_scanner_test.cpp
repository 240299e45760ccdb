/*
 * Runs the scanner on short questions at fixed moments and compares the range, label, time of day
 * and leftover tokens with tables. A TestClock turns wall times into instants and also supplies
 * the scanner's calendar, so both sides share one time zone and first weekday. The clock-change
 * cases give their expected instants in UTC instead, where a shift of one hour shows up. Each row
 * gets a new scanner, because scan() removes tokens from the one it runs on.
 */
#include "photos/date_scanner.h"

#include <gtest/gtest.h>

#include <sstream>

#include "photos/photo_test_clock.h"

namespace tarnix::photos {
namespace {

using testing::kFriday;
using testing::TestClock;
using testing::utc;
using testing::Wall;

// Splits on white space only and changes nothing else, so the texts in the tables must already be
// lower case and without punctuation, as the scanner expects its tokens.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Puts one space between tokens and none at the ends, so a question taken up whole gives an empty
// text to compare with.
std::string joined(const std::vector<std::string>& tokens) {
    std::string out;
    for (const std::string& t : tokens) out += (out.empty() ? "" : " ") + t;
    return out;
}

// One question with the moment it is asked. The end is exclusive, as in PhotoDateRange: March 2025
// ends at {2025, 4, 1}. In rows without a label the start, end and time are not read.
struct Case {
    const char* text;
    Wall now;
    const char* label;  // nullptr: no phrase, the tokens stay as they are
    Wall start;
    Wall end;
    // Empty braces expect that no time of day was found.
    std::optional<PhotoTimeOfDay> time;
    // This also shows where a phrase stopped: "30" left over from "30 february" means that the day
    // was turned down and only the month was taken.
    const char* rest;  // the tokens left for the parser
};

// Every edge of the phrase rules, asked in Berlin with weeks from Monday.
const Case kCases[] = {
    {"photos from march and june",
     kFriday,
     "March 2025",
     {2025, 3, 1},
     {2025, 4, 1},
     {},
     "photos from and june"},
    {"photos since last week",
     kFriday,
     "since last week",
     {2025, 2, 24},
     {2025, 3, 8},
     {},
     "photos"},
    {"between march and may",
     kFriday,
     "March 2025",
     {2025, 3, 1},
     {2025, 4, 1},
     {},
     "between and may"},
    {"between 5 march and 10 march",
     {2025, 3, 12, 12},
     "between 5 March 2025 and 10 March 2025",
     {2025, 3, 5},
     {2025, 3, 11},
     {},
     ""},
    {"between 5 march and 10 march",
     kFriday,
     "between 5 March 2025 and 10 March 2024",
     {2024, 3, 10},
     {2025, 3, 6},
     {},
     ""},
    {"between the weekend evening to today morning",
     kFriday,
     "between the weekend and today",
     {2025, 3, 1},
     {2025, 3, 8},
     PhotoTimeOfDay::morning,
     ""},
    {"may 2023", kFriday, "May 2023", {2023, 5, 1}, {2023, 6, 1}, {}, ""},
    {"in may", kFriday, "May 2024", {2024, 5, 1}, {2024, 6, 1}, {}, "in"},
    {"may 5", kFriday, "5 May 2024", {2024, 5, 5}, {2024, 5, 6}, {}, ""},
    {"photos i may like", kFriday, nullptr, {}, {}, {}, "photos i may like"},
    {"may", kFriday, nullptr, {}, {}, {}, "may"},
    {"30 february", kFriday, "February 2025", {2025, 2, 1}, {2025, 3, 1}, {}, "30"},
    {"february 30th 2023", kFriday, "2023", {2023, 1, 1}, {2024, 1, 1}, {}, "february 30th"},
    {"march 5th of 2021", kFriday, "5 March 2021", {2021, 3, 5}, {2021, 3, 6}, {}, ""},
    {"3 weeks ago", kFriday, "3 weeks ago", {2025, 2, 10}, {2025, 2, 17}, {}, ""},
    {"1 week ago", kFriday, "last week", {2025, 2, 24}, {2025, 3, 3}, {}, ""},
    {"0 days ago", kFriday, "today", {2025, 3, 7}, {2025, 3, 8}, {}, ""},
    {"two days ago", {2025, 3, 10, 12}, "8 March 2025", {2025, 3, 8}, {2025, 3, 9}, {}, ""},
    {"a couple months ago", kFriday, "January 2025", {2025, 1, 1}, {2025, 2, 1}, {}, "a"},
    {"last 1 week", kFriday, "the past week", {2025, 2, 28}, {2025, 3, 8}, {}, ""},
    {"past 3 months", kFriday, "the last 3 months", {2024, 12, 7}, {2025, 3, 8}, {}, ""},
    {"this 3 months", kFriday, "the last 3 months", {2024, 12, 7}, {2025, 3, 8}, {}, ""},
    {"last 999 days", kFriday, "the last 999 days", {2022, 6, 12}, {2025, 3, 8}, {}, ""},
    {"last 1000 days", kFriday, nullptr, {}, {}, {}, "last 1000 days"},
    {"last -3 days", kFriday, nullptr, {}, {}, {}, "last -3 days"},
    {"the last 3 days", kFriday, "the last 3 days", {2025, 3, 4}, {2025, 3, 8}, {}, "the"},
    {"recently", kFriday, "the last 30 days", {2025, 2, 5}, {2025, 3, 8}, {}, ""},
    {"this year", kFriday, "2025", {2025, 1, 1}, {2026, 1, 1}, {}, ""},
    {"last month", kFriday, "February 2025", {2025, 2, 1}, {2025, 3, 1}, {}, ""},
    {"previous day", kFriday, "yesterday", {2025, 3, 6}, {2025, 3, 7}, {}, ""},
    {"this week", kFriday, "this week", {2025, 3, 3}, {2025, 3, 10}, {}, ""},
    {"past week", kFriday, "the past week", {2025, 2, 28}, {2025, 3, 8}, {}, ""},
    {"last may", {2025, 5, 15, 12}, "May 2024", {2024, 5, 1}, {2024, 6, 1}, {}, ""},
    {"last march", {2025, 5, 15, 12}, "March 2025", {2025, 3, 1}, {2025, 4, 1}, {}, ""},
    {"this may", kFriday, "May 2025", {2025, 5, 1}, {2025, 6, 1}, {}, ""},
    {"winter", {2025, 12, 10, 12}, "winter 2026", {2025, 12, 1}, {2026, 3, 1}, {}, ""},
    {"this winter", {2025, 12, 10, 12}, "winter 2026", {2025, 12, 1}, {2026, 3, 1}, {}, ""},
    {"winter", {2025, 1, 15, 12}, "winter 2025", {2024, 12, 1}, {2025, 3, 1}, {}, ""},
    {"last winter", {2025, 1, 15, 12}, "winter 2024", {2023, 12, 1}, {2024, 3, 1}, {}, ""},
    {"summer", {2025, 7, 15, 12}, "summer 2025", {2025, 6, 1}, {2025, 9, 1}, {}, ""},
    {"last summer", {2025, 7, 15, 12}, "summer 2024", {2024, 6, 1}, {2024, 9, 1}, {}, ""},
    {"fall of 2023", kFriday, "fall 2023", {2023, 9, 1}, {2023, 12, 1}, {}, ""},
    {"autumn 2023", kFriday, "autumn 2023", {2023, 9, 1}, {2023, 12, 1}, {}, ""},
    {"weekend", {2025, 3, 8, 12}, "the weekend", {2025, 3, 8}, {2025, 3, 10}, {}, ""},
    {"weekend", {2025, 3, 5, 12}, "the weekend", {2025, 3, 1}, {2025, 3, 3}, {}, ""},
    {"the weekend photos",
     {2025, 3, 5, 12},
     "the weekend",
     {2025, 3, 1},
     {2025, 3, 3},
     {},
     "photos"},
    {"this weekend", {2025, 3, 5, 12}, "this weekend", {2025, 3, 8}, {2025, 3, 10}, {}, ""},
    {"last weekend", {2025, 3, 9, 12}, "last weekend", {2025, 3, 1}, {2025, 3, 3}, {}, ""},
    {"last night", kFriday, "last night", {2025, 3, 6, 21}, {2025, 3, 7, 5}, {}, ""},
    {"last evening", kFriday, nullptr, {}, {}, {}, "last evening"},
    {"this morning", kFriday, "today", {2025, 3, 7}, {2025, 3, 8}, PhotoTimeOfDay::morning, ""},
    {"yesterday evening",
     kFriday,
     "yesterday",
     {2025, 3, 6},
     {2025, 3, 7},
     PhotoTimeOfDay::evening,
     ""},
    {"before march 2020", kFriday, "before March 2020", {1970, 1, 1}, {2020, 3, 1}, {}, ""},
    {"after march 2020", kFriday, "after March 2020", {2020, 4, 1}, {2025, 3, 8}, {}, ""},
    {"after this year", kFriday, "after 2025", {2026, 1, 1}, {2100, 1, 1}, {}, ""},
    {"before the weekend", kFriday, "before the weekend", {1970, 1, 1}, {2025, 3, 1}, {}, ""},
    {"1989", kFriday, nullptr, {}, {}, {}, "1989"},
    {"2100", kFriday, nullptr, {}, {}, {}, "2100"},
    {"21", kFriday, nullptr, {}, {}, {}, "21"},
    {"2099", kFriday, "2099", {2099, 1, 1}, {2100, 1, 1}, {}, ""},
    {"next week", kFriday, nullptr, {}, {}, {}, "next week"},
    {"next month", kFriday, nullptr, {}, {}, {}, "next month"},
    {"tomorrow", kFriday, nullptr, {}, {}, {}, "tomorrow"},
    {"5th march", kFriday, "5 March 2025", {2025, 3, 5}, {2025, 3, 6}, {}, ""},
    {"5th of march", kFriday, "March 2025", {2025, 3, 1}, {2025, 4, 1}, {}, "5th of"},
    {"22nd dec 2024 night",
     kFriday,
     "22 December 2024",
     {2024, 12, 22},
     {2024, 12, 23},
     PhotoTimeOfDay::night,
     ""},
};

// Several texts appear twice with different moments, because the answer depends on now. "between 5
// march and 10 march" covers six days on 12 March 2025, but nearly a year on 7 March, when the
// latest 10 March lies in 2024.
TEST(DateScannerTest, PhrasesGiveTheirRangesLabelsAndLeftTokens) {
    const TestClock berlin;
    for (const Case& c : kCases) {
        // The date is part of the trace because the text alone does not identify a row: "winter"
        // and "weekend" are asked at more than one moment.
        SCOPED_TRACE(std::string(c.text) + " asked on " + std::to_string(c.now.month) + "/" +
                     std::to_string(c.now.day));
        DateScanner scanner(words(c.text), berlin.at(c.now), berlin.calendar());
        const DateScanner::Result result = scanner.scan();
        // Checked before the label is looked at, so the rows without a phrase also prove that
        // their tokens were left untouched.
        EXPECT_EQ(joined(scanner.tokens()), c.rest);
        if (!c.label) {
            EXPECT_FALSE(result.range);
            EXPECT_FALSE(result.timeOfDay);
            continue;
        }
        // An assertion and not an expectation, because the lines below dereference the range. A
        // failure here leaves the test, and the rows after it are not run.
        ASSERT_TRUE(result.range);
        EXPECT_EQ(result.range->label, c.label);
        EXPECT_EQ(result.range->start, berlin.at(c.start));
        EXPECT_EQ(result.range->end, berlin.at(c.end));
        EXPECT_EQ(result.timeOfDay, c.time);
    }
}

// Days that a clock change shortens keep their wall-clock bounds.
TEST(DateScannerTest, DaysAcrossTheChangeToSummerTime) {
    const TestClock berlin;
    // Holds instants where Case holds wall times, so the expected values state the UTC offset on
    // each side of the clock change outright.
    struct Shifted {
        const char* text;
        Instant now;
        Instant start;
        Instant end;
    };
    // The day after the change, so "yesterday" is the short Sunday itself.
    const Instant monday = berlin.at({2025, 3, 31, 12});
    // Berlin is at UTC+1 before the change and UTC+2 after it. The night before Monday lies wholly
    // in summer time, 19:00 to 03:00 UTC, and lasts 8 hours. The night before Sunday starts at
    // 20:00 UTC, still in winter time, and ends at 03:00 UTC, so it lasts 7.
    const Shifted cases[] = {
        // Sunday 30 March 2025 has 23 hours: 00:00 CET to 00:00 CEST.
        {"yesterday", monday, utc(2025, 3, 29, 23), utc(2025, 3, 30, 22)},
        {"last night", monday, utc(2025, 3, 30, 19), utc(2025, 3, 31, 3)},
        {"today", berlin.at({2025, 3, 30, 12}), utc(2025, 3, 29, 23), utc(2025, 3, 30, 22)},
        {"last night", berlin.at({2025, 3, 30, 12}), utc(2025, 3, 29, 20), utc(2025, 3, 30, 3)},
    };
    for (const Shifted& c : cases) {
        SCOPED_TRACE(c.text);
        DateScanner scanner(words(c.text), c.now, berlin.calendar());
        // The range is initialised from the temporary result as an object of its own, so it stays
        // valid after this statement.
        const auto range = scanner.scan().range;
        ASSERT_TRUE(range);
        EXPECT_EQ(range->start, c.start);
        EXPECT_EQ(range->end, c.end);
    }
    // Where the clock jumps over midnight, the day starts at the first hour it has.
    const TestClock saoPaulo("America/Sao_Paulo");
    // On 4 November 2018 clocks in São Paulo went from 00:00 straight to 01:00. The first moment
    // of that day is 01:00 at UTC-2, which is 03:00 UTC.
    DateScanner skipped(words("today"), saoPaulo.at({2018, 11, 4, 12}), saoPaulo.calendar());
    const auto today = skipped.scan().range;
    ASSERT_TRUE(today);
    EXPECT_EQ(today->start, utc(2018, 11, 4, 3));
}

TEST(DateScannerTest, WeeksFollowTheCalendarsFirstWeekday) {
    // The same zone with weeks from Sunday. For Friday 7 March 2025 "this week" then starts on 2
    // March, where the Monday calendar of the main table gives 3 March.
    const TestClock sundays("Europe/Berlin", UCAL_SUNDAY);
    const struct {
        const char* text;
        Wall start;
        Wall end;
    } cases[] = {
        {"this week", {2025, 3, 2}, {2025, 3, 9}},
        {"last week", {2025, 2, 23}, {2025, 3, 2}},
        {"2 weeks ago", {2025, 2, 16}, {2025, 2, 23}},
    };
    // Only the bounds are compared here; the labels of these phrases do not depend on the first
    // weekday.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DateScanner scanner(words(c.text), sundays.at(kFriday), sundays.calendar());
        const auto range = scanner.scan().range;
        ASSERT_TRUE(range);
        EXPECT_EQ(range->start, sundays.at(c.start));
        EXPECT_EQ(range->end, sundays.at(c.end));
    }
}

TEST(DateScannerTest, TimesOfDayCoverTheirHours) {
    const TestClock berlin;
    // The first and last hour of each time of day, where a bound that is off by one would show,
    // and hour 0 for the part of the night after midnight.
    const struct {
        int hour;
        PhotoTimeOfDay time;
    } cases[] = {
        {4, PhotoTimeOfDay::night},      {5, PhotoTimeOfDay::morning},
        {11, PhotoTimeOfDay::morning},   {12, PhotoTimeOfDay::afternoon},
        {16, PhotoTimeOfDay::afternoon}, {17, PhotoTimeOfDay::evening},
        {20, PhotoTimeOfDay::evening},   {21, PhotoTimeOfDay::night},
        {0, PhotoTimeOfDay::night},
    };
    // Each hour is tried against all four times and must lie in its own and in no other, so the
    // test notices overlaps at these hours as well as gaps.
    const PhotoTimeOfDay all[] = {PhotoTimeOfDay::morning, PhotoTimeOfDay::afternoon,
                                  PhotoTimeOfDay::evening, PhotoTimeOfDay::night};
    for (const auto& c : cases)
        for (const PhotoTimeOfDay t : all)
            EXPECT_EQ(
                PhotoTimesOfDay::contains(t, berlin.at({2025, 3, 7, c.hour}), berlin.calendar()),
                t == c.time)
                << c.hour << " " << PhotoTimesOfDay::rawValue(t);
    EXPECT_EQ(PhotoTimesOfDay::parse("mornings"), PhotoTimeOfDay::morning);
    EXPECT_EQ(PhotoTimesOfDay::parse("nights"), PhotoTimeOfDay::night);
    // A word close in meaning is still refused: only the four names and their plurals are read.
    EXPECT_FALSE(PhotoTimesOfDay::parse("noon"));
}

}  // namespace
}  // namespace tarnix::photos
