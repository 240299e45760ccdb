/*
 * Pins the exact wording of limit and date descriptions, the order of date keys, and which fields
 * count towards equality. The wording tests run tables of cases under a ScopedLocale, because
 * length limits group their digits by the ICU default locale while page limits do not. The date
 * and equality tests build their values directly and compare them.
 */
#include "assist/check/check_records.h"

#include <gtest/gtest.h>

#include "assist/check/check_test_support.h"

namespace tarnix::assist {
namespace {

// Fills only the fields that the description and the sort key use; kind, weekday and alternative
// keep their defaults.
AssistBriefDate date(std::optional<int> year, int month, int day, std::optional<int> hour = {},
                     std::optional<int> minute = {}) {
    AssistBriefDate d;
    d.year = year;
    d.month = month;
    d.day = day;
    d.hour = hour;
    d.minute = minute;
    return d;
}

TEST(CheckRecordsTest, LengthDescriptionsGroupForTheLocale) {
    AssistLengthLimit tolerance = words(1800, 2200, 2000);
    // The note is inserted as it stands, so the German text still shows "2,000" beside its own
    // "1.800–2.200".
    tolerance.toleranceNote = u"2,000 ± 10%"_qs;
    AssistLengthLimit noteUnshown = words(300, std::nullopt);
    // With only a minimum set, the description leaves the note out in both locales.
    noteUnshown.toleranceNote = u"300 ± 5%"_qs;
    const struct {
        AssistLengthLimit limit;
        const char16_t* english;
        const char16_t* german;
    } cases[] = {
        {tolerance, u"1,800–2,200 words (2,000 ± 10%)", u"1.800–2.200 words (2,000 ± 10%)"},
        {words(1800, 2200, 2000), u"1,800–2,200 words", u"1.800–2.200 words"},
        {characters(std::nullopt, 500), u"at most 500 characters", u"at most 500 characters"},
        {words(std::nullopt, std::nullopt, 1500), u"about 1,500 words", u"about 1.500 words"},
        {noteUnshown, u"at least 300 words", u"at least 300 words"},
        {words(std::nullopt, 1200), u"at most 1,200 words", u"at most 1.200 words"},
    };
    for (const auto& c : cases) {
        {
            // The inner block ends the English locale's scope before the German one begins, so the
            // two never overlap.
            ScopedLocale english("en_GB");
            EXPECT_EQ(c.limit.description(), QString::fromUtf16(c.english));
        }
        ScopedLocale german("de_DE");
        EXPECT_EQ(c.limit.description(), QString::fromUtf16(c.german));
    }
}

TEST(CheckRecordsTest, PageDescriptionsArePlainDigits) {
    // Under this locale a grouped number would read "1,200", so the 1200 case shows that page
    // counts bypass the grouping.
    ScopedLocale english("en_GB");
    const struct {
        AssistPageLimit limit;
        const char16_t* text;
    } cases[] = {
        {{std::nullopt, std::nullopt, 1}, u"1 page"},
        {{std::nullopt, std::nullopt, 12}, u"12 pages"},
        {{std::nullopt, 1, std::nullopt}, u"at most 1 page"},
        {{2, std::nullopt, std::nullopt}, u"at least 2 pages"},
        {{2, 3, std::nullopt}, u"2–3 pages"},
        {{1, 1, std::nullopt}, u"1–1 pages"},
        {{std::nullopt, std::nullopt, 1200}, u"1200 pages"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.limit.description(), QString::fromUtf16(c.text));
}

TEST(CheckRecordsTest, DatesDescribeAndSort) {
    EXPECT_EQ(date(std::nullopt, 5, 3, 9).description(), u"3 May (no year given), 09:00"_qs);
    EXPECT_EQ(date(2025, 3, 14, 17, 5).description(), u"14 March 2025, 17:05"_qs);
    EXPECT_EQ(date(2025, 12, 1).description(), u"1 December 2025"_qs);
    EXPECT_EQ(date(std::nullopt, 5, 3, 9).sortKey(), std::nullopt);

    const auto allDay = date(2025, 3, 15).sortKey();
    const auto lateEvening = date(2025, 3, 15, 23, 59).sortKey();
    // 9 * 60 = 540; a missing minute counts as zero.
    const auto nineOClock = date(2025, 3, 15, 9).sortKey();
    EXPECT_EQ(allDay, (std::array{2025, 3, 15, 1440}));
    EXPECT_EQ(lateEvening, (std::array{2025, 3, 15, 1439}));
    EXPECT_EQ(nineOClock, (std::array{2025, 3, 15, 540}));
    EXPECT_LT(*lateEvening, *allDay);
    // The key compares day before minutes, so 1440 on the 15th still comes before 0 on the 16th.
    EXPECT_LT(*allDay, *date(2025, 3, 16, 0, 0).sortKey());
}

TEST(CheckRecordsTest, Equality) {
    using Check = AssistRequirement::Check;
    // Both checks hold the same QString in the same variant alternative, so only the stored kind
    // tells them apart. The next pair does the same with a file name and a heading.
    EXPECT_NE(Check::section(u"Method"_qs), Check::phrase(u"Method"_qs));
    EXPECT_NE(Check::fileName(u"a.pdf"_qs), Check::section(u"a.pdf"_qs));
    EXPECT_EQ(Check::phrase(u"x"_qs), Check::phrase(u"x"_qs));
    const Check section = Check::section(u"Method"_qs);
    ASSERT_NE(section.text(), nullptr);
    EXPECT_EQ(*section.text(), u"Method"_qs);
    // Asking for another case's payload gives null, so callers can test the pointer instead of the
    // kind.
    EXPECT_EQ(Check::pages({1, 2, {}}).lengthLimit(), nullptr);

    AssistLengthLimit part = words(std::nullopt, 300);
    part.scope = AssistLengthLimit::Scope::part(u"Abstract"_qs);
    AssistLengthLimit otherPart = part;
    otherPart.scope = AssistLengthLimit::Scope::part(u"Summary"_qs);
    // The limits differ only in the part's name, so the name must take part in the comparison.
    EXPECT_NE(part, otherPart);
    EXPECT_EQ(AssistLengthLimit::Scope::whole(), AssistLengthLimit::Scope::whole());
    EXPECT_NE(AssistLengthLimit::Scope::whole(), AssistLengthLimit::Scope::unclear());

    AssistBriefDate a = date(2025, 3, 4);
    AssistBriefDate b = a;
    // The swapped reading counts towards equality even though neither the description nor the sort
    // key uses it.
    b.alternative = AssistBriefDate::MonthDay{3, 4};
    EXPECT_NE(a, b);

    AssistRequirement r;
    r.id = 2;
    r.text = u"Submit a PDF."_qs;
    AssistRequirement s = r;
    EXPECT_EQ(r, s);
    s.conflicting = true;
    EXPECT_NE(r, s);
    EXPECT_EQ(r.label(), u"R2"_qs);
}

}  // namespace
}  // namespace tarnix::assist
