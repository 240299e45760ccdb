/*
 * Pins down how English phrases about length become limits, one phrase at a time. The first test
 * runs whole phrases through `lengthLimits` and compares the complete result: bounds, target,
 * scope, exclusions, tolerance note and order. The second calls the smaller steps directly, namely
 * number parsing, list splitting and scope choice, so a failure there can show which step changed.
 * Expected values are built by `words` or `characters`, which set the numbers, and then by `with`,
 * which sets the remaining fields.
 */
#include <gtest/gtest.h>

#include "assist/check/brief_reader.h"
#include "assist/check/check_test_support.h"

namespace tarnix::assist {
namespace {

using Scope = AssistLengthLimit::Scope;

class BriefLengthsTest : public EnglishTest {};

// The limit is taken by value, so each case gets its own copy. The defaults stand for a plain
// phrase: nothing excluded, no tolerance note and spaces counted.
AssistLengthLimit with(AssistLengthLimit l, Scope scope, std::vector<QString> excluded = {},
                       std::optional<QString> note = std::nullopt, bool noSpaces = false) {
    l.scope = std::move(scope);
    l.excluded = std::move(excluded);
    l.toleranceNote = std::move(note);
    // Set only for a character limit in the table: "1,500 words excluding spaces" expects the flag
    // to stay false.
    l.excludesSpaces = noSpaces;
    return l;
}

// Strict comparisons move the bound by one: "fewer than 500" gives a maximum of 499 and "more than
// 300" a minimum of 301, while "under 0" leaves no limit at all. A tolerance rounds outwards: 10%
// of 1,001 is 100.1, so 900.9 to 1,101.1 becomes 900 to 1,102.
TEST_F(BriefLengthsTest, Limits) {
    const auto none = std::nullopt;
    const struct {
        const char16_t* text;
        // An empty list means that the phrase must give no limit. The numbers stand in the order
        // minimum, maximum, target.
        std::vector<AssistLengthLimit> limits;
    } cases[] = {
        {u"no more than 2,000 words", {with(words(none, 2000), Scope::whole())}},
        {u"between 1,500 and 2,000 words", {with(words(1500, 2000), Scope::whole())}},
        // A range with A ≥ B is no range; its "1,500 words" is a target.
        {u"2,000 to 1,500 words", {with(words(none, none, 1500), Scope::whole())}},
        {u"2,000 words ± 10%",
         {with(words(1800, 2200, 2000), Scope::whole(), {}, u"2,000 ± 10%"_qs)}},
        {u"2,000 words +/- 200 words",
         {with(words(1800, 2200, 2000), Scope::whole(), {}, u"2,000 ± 200 words"_qs)}},
        {u"1,001 words ± 10%",
         {with(words(900, 1102, 1001), Scope::whole(), {}, u"1,001 ± 10%"_qs)}},
        // A tolerance wider than the count gives no count below zero.
        {u"100 words ± 200%", {with(words(0, 300, 100), Scope::whole(), {}, u"100 ± 200%"_qs)}},
        {u"2,000 words, with 10% leeway either way",
         {with(words(1800, 2200, 2000), Scope::whole(), {}, u"2,000 ± 10%"_qs)}},
        {u"fewer than 500 words", {with(words(none, 499), Scope::whole())}},
        {u"no fewer than 500 words", {with(words(500, none), Scope::whole())}},
        {u"more than 300 words", {with(words(301, none), Scope::whole())}},
        {u"under 0 words", {}},
        {u"2,000-word limit", {with(words(none, 2000), Scope::whole())}},
        {u"word count: 1,500", {with(words(none, none, 1500), Scope::whole())}},
        {u"word limit of 3000", {with(words(none, 3000), Scope::whole())}},
        {u"minimum word count of 800", {with(words(800, none), Scope::whole())}},
        {u"500 words or more", {with(words(500, none), Scope::whole())}},
        {u"at least 1,000 words and no more than 2,000 words",
         {with(words(1000, 2000), Scope::whole())}},
        {u"at least 2,000 words and at most 1,000 words",
         {with(words(2000, none), Scope::unclear()), with(words(none, 1000), Scope::unclear())}},
        {u"maximum 300 words for the abstract and maximum 3,000 words for the essay",
         {with(words(none, 300), Scope::unclear()), with(words(none, 3000), Scope::unclear())}},
        {u"about 2,000 words in total and about 200 words for each figure caption",
         {with(words(none, none, 200), Scope::unclear()),
          with(words(none, none, 2000), Scope::unclear())}},
        {u"Abstract: no more than 250 words",
         {with(words(none, 250), Scope::part(u"Abstract"_qs))}},
        {u"Essay: 2,000 words", {with(words(none, none, 2000), Scope::whole())}},
        {u"Word limit: 2,000 words", {with(words(none, 2000), Scope::whole())}},
        {u"The executive summary should be at most 300 words",
         {with(words(none, 300), Scope::part(u"Executive summary"_qs))}},
        {u"The introduction and conclusion together 400 words",
         {with(words(none, none, 400), Scope::unclear())}},
        {u"The essay, including the abstract, must not exceed 3,000 words",
         {with(words(none, 3000), Scope::unclear())}},
        {u"500 words per reflection", {with(words(none, none, 500), Scope::unclear())}},
        {u"3,000 words excluding references and appendices",
         {with(words(none, none, 3000), Scope::whole(), {u"references"_qs, u"appendices"_qs})}},
        {u"References and the title page are not counted; 2,000 words",
         {with(words(none, none, 2000), Scope::whole(), {u"References"_qs, u"title page"_qs})}},
        {u"1,500 characters excluding spaces",
         {with(characters(none, none, 1500), Scope::whole(), {}, std::nullopt, true)}},
        {u"1,500 words excluding spaces", {with(words(none, none, 1500), Scope::whole())}},
        // Word limits come before character limits.
        {u"300 characters max and 50 words max",
         {with(words(none, 50), Scope::unclear()), with(characters(none, 300), Scope::unclear())}},
        {u"10,000,000,000 words", {}},
        {u"a 1 500 word essay", {with(words(none, none, 1500), Scope::whole())}},
        {u"no limit at all", {}},
    };
    // Vectors are compared whole, so an extra limit or a different order fails too. The phrase is
    // printed because all cases share this one assertion.
    for (const auto& c : cases)
        EXPECT_EQ(AssistBriefReader::lengthLimits(QStringView(c.text)), c.limits)
            << QString::fromUtf16(c.text).toStdString();
}

// Grouping marks are dropped whether comma, space, point or apostrophe, so "2.000" is two thousand
// and not two. Nine digits are the most accepted, which keeps the value within a 32-bit int.
// Digits outside ASCII give nothing.
TEST_F(BriefLengthsTest, Helpers) {
    const struct {
        const char16_t* text;
        std::optional<int> value;
    } numbers[] = {
        {u"1,500", 1500},          {u"1 500", 1500},
        {u"2.000", 2000},          {u"1’000", 1000},
        {u"", std::nullopt},       {u"abc", std::nullopt},
        {u"123456789", 123456789}, {u"1234567890", std::nullopt},
        {u"١٢", std::nullopt},
    };
    for (const auto& c : numbers)
        EXPECT_EQ(AssistBriefReader::number(QStringView(c.text)), c.value)
            << QString::fromUtf16(c.text).toStdString();

    // Leading words such as "the" and "any" are dropped, while order is kept.
    EXPECT_EQ(AssistBriefReader::listItems(u"the references, appendices and any tables"),
              (std::vector{u"references"_qs, u"appendices"_qs, u"tables"_qs}));
    // An ampersand, a semicolon, "or" and brackets separate items as well, and capitals survive.
    EXPECT_EQ(AssistBriefReader::listItems(u"Tables & figures; or (notes)"),
              (std::vector{u"Tables"_qs, u"figures"_qs, u"notes"_qs}));
    // Separators alone must give an empty list, not a list of empty names.
    EXPECT_TRUE(AssistBriefReader::listItems(u" , and ,").empty());

    // With one limit, "Abstract:" names the part, as the table above shows. With two, the same
    // prefix can't be tied to either, so the scope is unclear.
    EXPECT_EQ(AssistBriefReader::lengthScope(u"Abstract: 200 words", 2), Scope::unclear());
    // A dash after the name works like a colon.
    EXPECT_EQ(AssistBriefReader::lengthScope(u"Personal statement – 500 words", 1),
              Scope::part(u"Personal statement"_qs));
    // The part's name comes back with a capital, although the text has it in lower case.
    EXPECT_EQ(AssistBriefReader::lengthScope(u"A bio of 100 words, or biography", 1),
              Scope::part(u"Biography"_qs));
}

}  // namespace
}  // namespace tarnix::assist
