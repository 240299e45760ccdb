/*
 * Checks how the brief reader turns phrases into dates, kinds and times. Most cases go through
 * `expectDates()`, which compares the complete list, so a missed, extra or misordered date fails
 * as well as a wrong field. The times are tested separately on hour and minute alone, and the
 * month and weekday lookups directly. The cases share no state and can be reordered freely.
 */
#include <gtest/gtest.h>

#include "assist/check/brief_reader.h"
#include "assist/check/check_test_support.h"

namespace tarnix::assist {
namespace {

using DK = AssistBriefDate::Kind;

// The optional fields come last and default to empty, so a case spells out just what its phrase
// should yield.
struct DateCase {
    DK kind;
    std::optional<int> year;
    int month, day;
    std::optional<int> hour = std::nullopt, minute = std::nullopt, weekday = std::nullopt;
    std::optional<AssistBriefDate::MonthDay> alternative = std::nullopt;

    // Fills the date by position, so the order here must follow the members of `AssistBriefDate`.
    AssistBriefDate date() const {
        return {kind, year, month, day, hour, minute, weekday, alternative};
    }
};

// Prints the phrase on failure, since the line reported is the one in this helper and not that of
// the case.
void expectDates(const char16_t* text, std::vector<DateCase> expected) {
    std::vector<AssistBriefDate> want;
    for (const DateCase& d : expected) want.push_back(d.date());
    EXPECT_EQ(AssistBriefReader::dates(QStringView(text)), want)
        << QString::fromUtf16(text).toStdString();
}

TEST(BriefDatesTest, Readings) {
    const auto none = std::nullopt;
    // The trailing 6 is Friday, counted from Sunday as 1.
    expectDates(u"Submit by Friday 14 March 2025, 5pm", {{DK::due, 2025, 3, 14, 17, 0, 6}});
    expectDates(u"Due Tuesday, March 4th, 2025", {{DK::due, 2025, 3, 4, none, none, 3}});
    expectDates(u"2025-03-14", {{DK::other, 2025, 3, 14}});
    expectDates(u"3/4/2025",
                {{DK::other, 2025, 4, 3, none, none, none, AssistBriefDate::MonthDay{3, 4}}});
    // Equal numbers leave no second reading, so no alternative is expected.
    expectDates(u"05/05/25", {{DK::other, 2025, 5, 5}});
    expectDates(u"13/02/2025", {{DK::other, 2025, 2, 13}});
    expectDates(u"02/13/2025", {{DK::other, 2025, 2, 13}});
    // April has 30 days; the whole date is dropped, not moved to 1 May.
    expectDates(u"31/04/2025", {});
    expectDates(u"13/13/2025", {});
    expectDates(u"29 February 2023", {});
    expectDates(u"29 February 2024", {{DK::other, 2024, 2, 29}});
    // Accepted without a year, though the same day in 2023 or 1900 is refused.
    expectDates(u"29 February", {{DK::other, none, 2, 29}});
    expectDates(u"29 February 1900", {});
    expectDates(u"you may 3 May hand it in", {{DK::other, none, 5, 3}});
    expectDates(u"3 may", {});
    expectDates(u"the 1st of Sept.", {{DK::other, none, 9, 1}});
}

TEST(BriefDatesTest, KindsFollowTheNearestCue) {
    // “due” stands after the first date, but “closes” before it decides; for the second date “due”
    // is the sole cue in front.
    expectDates(u"The portal closes on 10 May 2025; essays are due 1 May 2025.",
                {{DK::closing, 2025, 5, 10}, {DK::due, 2025, 5, 1}});
    expectDates(u"10 May 2025 (deadline)", {{DK::due, 2025, 5, 10}});
    expectDates(u"10 May 2025", {{DK::other, 2025, 5, 10}});
    // The plural keeps “submission” from matching as a whole word in the due cues, so just the
    // closing cue is found.
    expectDates(u"Late submissions accepted until 3 June", {{DK::closing, std::nullopt, 6, 3}});
    // "submission" is a due cue and "late submission" a closing cue, both ending together.
    expectDates(u"Late submission until 3 June", {{DK::due, std::nullopt, 6, 3}});
    expectDates(u"Late work is accepted until 3 June", {{DK::closing, std::nullopt, 6, 3}});
    // “by” is a due cue too, but “cut-off” ends nearer to the date.
    expectDates(u"Hand in by the cut-off on 3 June", {{DK::closing, std::nullopt, 6, 3}});
    // Nothing stands before the date, so the first cue after it decides.
    expectDates(u"3 June, the closing date, not the deadline", {{DK::closing, std::nullopt, 6, 3}});
}

TEST(BriefDatesTest, Times) {
    // An empty hour means that no time is expected, which differs from the 0 expected for 12am.
    const struct {
        const char16_t* text;
        std::optional<int> hour, minute;
    } cases[] = {
        {u"Due 3 June 2025 at midnight", 23, 59},
        {u"Due 3 June 2025 at noon", 12, 0},
        {u"Due 3 June 2025 at midday", 12, 0},
        {u"Due 3 June 2025 at 12am", 0, 0},
        {u"Due 3 June 2025 at 12pm", 12, 0},
        {u"Due 3 June 2025 at 7.30pm", 19, 30},
        {u"Due 3 June 2025 at 9:15 a.m.", 9, 15},
        {u"Due 3 June 2025 at 17:45", 17, 45},
        {u"Due 3 June 2025 at 25:00", std::nullopt, std::nullopt},
        {u"Due 3 June 2025 at 10:75", std::nullopt, std::nullopt},
        {u"Due 3 June 2025", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto dates = AssistBriefReader::dates(QStringView(c.text));
        // Stops the test here if the count is wrong, since the lines below index the first date.
        ASSERT_EQ(dates.size(), 1u) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(dates[0].hour, c.hour) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(dates[0].minute, c.minute) << QString::fromUtf16(c.text).toStdString();
    }
    // Each date takes the time nearest its own start, within its own window.
    const auto two = AssistBriefReader::dates(u"9am on 3 June 2025 or 4 June 2025 at 5pm");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].hour, 9);
    EXPECT_EQ(two[1].hour, 17);
}

TEST(BriefDatesTest, Names) {
    EXPECT_EQ(AssistBriefReader::monthNumber(u"Sept"), 9);
    EXPECT_EQ(AssistBriefReader::monthNumber(u"DECEMBER"), 12);
    // Two letters could be June or July, so no month is given.
    EXPECT_EQ(AssistBriefReader::monthNumber(u"Ju"), std::nullopt);
    EXPECT_EQ(AssistBriefReader::weekdayNumber(QStringView(u"sun")), 1);
    EXPECT_EQ(AssistBriefReader::weekdayNumber(QStringView(u"Sat")), 7);
    EXPECT_EQ(AssistBriefReader::weekdayNumber(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tarnix::assist
