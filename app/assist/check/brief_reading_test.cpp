/*
 * Runs AssistBriefReader over short sample briefs and compares the requirements, checks, notes and
 * issues it returns with exact expected values. Plain readings go through readAll, which wraps a
 * text with brief and never cancels; the page and cancellation tests call read themselves, and one
 * test hands a single unit straight to checks. Requirements are cited as R1, R2 and so on by their
 * one-based id, so adding or removing an item in a sample text shifts the numbers in its expected
 * notes and issues.
 */
#include <gtest/gtest.h>

#include "assist/check/brief_reader.h"
#include "assist/check/check_test_support.h"

namespace tarnix::assist {
namespace {

using Check = AssistRequirement::Check;

class BriefReadingTest : public EnglishTest {};

// The fixed title and revision are not arbitrary: LocationsAndPassagesOnPages expects "Brief" and
// 3 to come back in the passage, along with the random id.
AssistCheckInput brief(QString text, std::optional<std::vector<AssistPageSpan>> pages = {}) {
    AssistCheckInput input;
    input.id = Uuid::random();
    input.title = u"Brief"_qs;
    input.revision = 3;
    input.text = std::move(text);
    input.pages = std::move(pages);
    return input;
}

// The predicate never cancels, and value() throws on an empty result, so a failed read stops the
// test here instead of passing on an empty brief.
AssistBrief readAll(const QString& text) {
    return AssistBriefReader::read(brief(text), [] { return false; }).value();
}

std::vector<QString> texts(const AssistBrief& b) {
    std::vector<QString> out;
    for (const auto& r : b.requirements) out.push_back(r.text);
    return out;
}

// A list item is kept whatever it says, so "Be kind" counts. A sentence needs a cue or an opening
// imperative: "You should choose it yourself." has "should" and "Write 2,000 words." starts with a
// listed verb, while "The topic is open." and "It is fun." have neither and are dropped. The short
// lines without end punctuation are cut as headings, and the same test applies to them: "You must
// submit two files" stays, "Assessment overview" goes.
TEST_F(BriefReadingTest, WhichUnitsBecomeRequirements) {
    const AssistBrief b = readAll(
        u"Submission requirements:\n"
        "- Be kind\n"
        "\n"
        "The topic is open. You should choose it yourself. Write 2,000 words. It is fun.\n"
        "\n"
        "You must submit two files\n"
        "\n"
        "Assessment overview\n"
        "\n"
        "Use Harvard referencing throughout\n"_qs);
    EXPECT_EQ(texts(b), (std::vector{u"Be kind"_qs, u"You should choose it yourself."_qs,
                                     u"Write 2,000 words."_qs, u"You must submit two files"_qs,
                                     u"Use Harvard referencing throughout"_qs}));
    EXPECT_TRUE(b.issues.empty());
    EXPECT_FALSE(b.capped);
    // The lines below index up to element 4, so a wrong count has to end the test before they run.
    ASSERT_EQ(b.requirements.size(), 5u);
    EXPECT_EQ(b.requirements[0].id, 1);
    EXPECT_EQ(b.requirements[4].id, 5);
    EXPECT_TRUE(b.requirements[0].checks.empty());
    ASSERT_EQ(b.requirements[2].checks.size(), 1u);
    EXPECT_EQ(b.requirements[2].checks[0].kind(), Check::Case::length);
}

// The unit names its file first and its word count fourth, yet length and pages come first in the
// result. The order therefore follows the kind of check, not the position in the sentence.
TEST_F(BriefReadingTest, ChecksOfAUnitInOrder) {
    const auto checks = AssistBriefReader::checks(
        u"Submit Surname_Report.pdf as a Word file in 5 pages and 2,000 words with a Methods "
        "section, using the term “Methods” and “net zero”, by 3 June 2025"_qs,
        std::nullopt);
    // A bare "2,000 words" is neither an upper nor a lower bound, so the first two slots stay
    // empty and the number goes in the third, as 5 does for the pages below.
    AssistLengthLimit limit = words(std::nullopt, std::nullopt, 2000);
    AssistBriefDate due;
    due.kind = AssistBriefDate::Kind::due;
    due.year = 2025;
    due.month = 6;
    due.day = 3;
    // "Methods" appears both as a section and as a quoted term but gives only the section check,
    // so the one phrase expected is "net zero".
    const std::vector<Check> expected{
        Check::length(limit),
        Check::pages({std::nullopt, std::nullopt, 5}),
        Check::fileName(u"Surname_Report.pdf"_qs),
        Check::fileType({u"docx"_qs, u"doc"_qs}),
        Check::section(u"Methods"_qs),
        Check::phrase(u"net zero"_qs),
        Check::date(due),
    };
    EXPECT_EQ(checks, expected);
}

// Pins both limits from each side: 2,000 characters are kept and 2,001 skipped, 300 requirements
// fit and the 301st is cut off.
TEST_F(BriefReadingTest, LongUnitsAndTheCap) {
    const QString longItem = u"- "_qs + QString(2001, u'x') + u'\n';
    const AssistBrief skipped = readAll(u"- First\n"_qs + longItem + u"- Third\n"_qs);
    EXPECT_EQ(texts(skipped), (std::vector{u"First"_qs, u"Third"_qs}));
    // The skipped item uses up no number: "Third" gets id 2, so ids stay consecutive.
    EXPECT_EQ(skipped.requirements[1].id, 2);
    EXPECT_EQ(readAll(u"- "_qs + QString(2000, u'x')).requirements.size(), 1u);

    for (const int n : {300, 301}) {
        // Exactly 300 items must leave capped false; it is set only when something was left out,
        // not when the limit is reached.
        QString text;
        for (int i = 0; i < n; ++i) text += u"- Item %1\n"_qs.arg(i);
        const AssistBrief b = readAll(text);
        EXPECT_EQ(b.requirements.size(), 300u) << n;
        EXPECT_EQ(b.capped, n == 301) << n;
    }
}

TEST_F(BriefReadingTest, LocationsAndPassagesOnPages) {
    //                      0         1          2         3
    const QString text = u"Intro\n\n- Use APA.\n- Cite all\n  sources.\nx\n- Keep it\nbrief."_qs;
    std::vector<AssistPageSpan> pages(2);
    pages[0].number = 1;
    pages[0].range = {0, 39};
    pages[1].number = 2;
    pages[1].range = {40, text.size() - 40};
    AssistCheckInput input = brief(text, pages);
    const AssistBrief b = AssistBriefReader::read(input, [] { return false; }).value();
    ASSERT_EQ(b.requirements.size(), 3u);

    EXPECT_EQ(b.requirements[0].location, u"page 1, line 3"_qs);
    EXPECT_EQ(b.requirements[1].location, u"page 1, lines 4–5"_qs);
    const AssistPassage& p = b.requirements[1].passage;
    EXPECT_EQ(p.id, u"R2"_qs);
    EXPECT_EQ(p.sourceID, input.id);
    EXPECT_EQ(p.sourceTitle, u"Brief"_qs);
    EXPECT_EQ(p.sourceRevision, 3);
    EXPECT_EQ(p.lineStart, 4);
    EXPECT_EQ(p.lineEnd, 5);
    EXPECT_EQ(p.text, u"- Cite all\n  sources."_qs);
    // The passage starts at the dash, offset 18, and runs to the end of the second line at 39,
    // giving length 21. It quotes whole lines, marker included, unlike the range of a unit, which
    // starts after the marker.
    EXPECT_EQ(p.range, (TextRange{18, 21}));
    EXPECT_EQ(p.page, 1);
    EXPECT_FALSE(p.recognized || p.isTable || p.correctedByYou || p.originalExcerpt);
    // A heading on page 2 then an item continued by a lower-case line.
    EXPECT_EQ(b.requirements[2].location, u"page 2, lines 2–3"_qs);
}

TEST_F(BriefReadingTest, CancellationGivesNothing) {
    QString text;
    for (int i = 0; i < 100; ++i) text += u"- Item %1\n"_qs.arg(i);
    // Covers each stage: poll 1 is in the line loop of units, polls 2, 3 and 5 fall among the
    // units, and poll 6 comes just before relating. Stopping at any of them must give no result,
    // not a partial one.
    for (const int cancelAt : {1, 2, 3, 5, 6}) {
        int polls = 0;
        EXPECT_FALSE(AssistBriefReader::read(brief(text), [&] { return ++polls >= cancelAt; }))
            << cancelAt;
    }
    // One poll for the lines, four for 100 units, one before relating.
    int polls = 0;
    // Cancelling would start at the seventh poll, so success shows that no more than six are made.
    EXPECT_TRUE(AssistBriefReader::read(brief(text), [&] { return ++polls > 6; }));
}

// One row of the Relations table. conflicting needs as many entries as notes, since only the size
// of notes is checked before both are indexed.
struct Related {
    const char* name;
    const char16_t* text;
    std::vector<std::vector<QString>> notes;  // per requirement
    std::vector<bool> conflicting;
    std::vector<QString> issues;
};

TEST_F(BriefReadingTest, Relations) {
    // A conflict is noted on both requirements, a repeat only on the later one. Repeats ignore
    // case, spacing and the end mark, and a repeated text is not also reported as the same limit.
    // Limits clash only within one part, so "Abstract" and "Summary" may differ. Dates of
    // different kinds need years to be compared, but "20 May" still matches "20 May 2025" as the
    // same due date, and the issue then prints the fuller form. One sentence with two due dates
    // conflicts with itself and gets two notes, both naming R1.
    const Related cases[] = {
        {"repeat",
         u"- Use Harvard referencing.\n- Be kind\n- Be brave\n- use Harvard   referencing!\n",
         {{}, {}, {}, {u"Repeats R1."_qs}},
         {false, false, false, false},
         {u"R4 repeats R1."_qs}},
        {"conflicting word limits",
         u"- No more than 2,000 words.\n- Be kind\n- Keep it to at most 2,500 words.\n",
         {{u"Conflicts with R3, which says at most 2,500 words; ask which applies."_qs},
          {},
          {u"Conflicts with R1, which says at most 2,000 words; ask which applies."_qs}},
         {true, false, true},
         {u"Conflicting word limits: R1 says at most 2,000 words, R3 says at most 2,500 words."_qs}},
        {"different parts never conflict",
         u"- Abstract: at most 200 words.\n- Summary: at most 300 words.\n",
         {{}, {}},
         {false, false},
         {}},
        {"one part, two maxima",
         u"- Methods: at most 200 words.\n- Methods: no more than 300 words please.\n",
         {{u"Conflicts with R2, which says at most 300 words; ask which applies."_qs},
          {u"Conflicts with R1, which says at most 200 words; ask which applies."_qs}},
         {true, true},
         {u"Conflicting word limits for “Methods”: R1 says at most 200 words, R2 says at most 300 words."_qs}},
        {"same limit twice",
         u"- Write no more than 2,000 words.\n- The limit is 2,000 words maximum.\n",
         {{}, {u"Gives the same word limit as R1."_qs}},
         {false, false},
         {u"R1 and R2 give the same word limit (at most 2,000 words)."_qs}},
        {"same page limit, the later a repeat",
         u"- At most 10 pages.\n- at most 10 pages\n",
         {{}, {u"Repeats R1."_qs}},
         {false, false},
         {u"R2 repeats R1."_qs}},
        {"same page limit",
         u"- At most 10 pages.\n- Keep within no more than 10 pages overall.\n",
         {{}, {u"Gives the same page limit as R1."_qs}},
         {false, false},
         {u"R1 and R2 give the same page limit (at most 10 pages)."_qs}},
        {"conflicting file types",
         u"- Be kind\n- Submit as a PDF.\n- Be brave\n- Be quick\n- Submit as a Word document.\n",
         {{},
          {u"Conflicts with R5, which asks for .docx or .doc; ask which applies."_qs},
          {},
          {},
          {u"Conflicts with R2, which asks for .pdf; ask which applies."_qs}},
         {false, true, false, false, true},
         {u"Conflicting file types: R2 asks for .pdf, R5 for .docx or .doc."_qs}},
        {"shared type is no conflict",
         u"- Submit as a PDF.\n- Upload a PDF or Word file.\n",
         {{}, {}},
         {false, false},
         {}},
        {"same file and heading",
         u"- Name it Essay.pdf\n- Upload essay.PDF with a Methods section\n- Include a short "
         u"Methods section\n",
         {{}, {u"Names the same file as R1."_qs}, {u"Asks for the same heading as R2."_qs}},
         {false, false, false},
         {}},
        {"due after closing",
         u"- Be kind\n- Submit by 20 May 2025.\n- Be brave\n- Be quick\n- The portal closes on 15 "
         u"May 2025.\n",
         {{},
          {u"This due date is after the closing date in R5 (15 May 2025); ask which applies."_qs},
          {},
          {},
          {u"This closing date is before the due date in R2 (20 May 2025); ask which applies."_qs}},
         {false, true, false, false, true},
         {u"The due date in R2 (20 May 2025) is after the closing date in R5 (15 May 2025)."_qs}},
        {"due before closing",
         u"- Submit by 15 May 2025.\n- The portal closes on 20 May 2025.\n",
         {{}, {}},
         {false, false},
         {}},
        {"no years, no comparison",
         u"- Submit by 20 May.\n- The portal closes on 15 May.\n",
         {{}, {}},
         {false, false},
         {}},
        {"an ambiguous date is never compared",
         u"- Submit by 3/4/2025.\n- Submit by 20 May 2025.\n",
         {{}, {}},
         {false, false},
         {}},
        {"same due date twice",
         u"- Submit by 20 May 2025 at 5pm.\n- Hand in your essay by 20 May.\n",
         {{}, {u"Repeats the due date in R1."_qs}},
         {false, false},
         {u"R1 and R2 both give the due date (20 May 2025, 17:00)."_qs}},
        {"a sentence conflicting with itself",
         u"- Submit by 20 May 2025 or by 22 May 2025.\n",
         {{u"Conflicts with R1, which gives the due date as 22 May 2025; ask which applies."_qs,
           u"Conflicts with R1, which gives the due date as 20 May 2025; ask which applies."_qs}},
         {true},
         {u"Conflicting due dates: R1 says 20 May 2025, R1 says 22 May 2025."_qs}},
    };
    for (const Related& c : cases) {
        const AssistBrief b = readAll(QString::fromUtf16(c.text));
        // A wrong count ends the whole test, so the rows after a failing one are not run; the loop
        // below could otherwise index past the end.
        ASSERT_EQ(b.requirements.size(), c.notes.size()) << c.name;
        for (std::size_t i = 0; i < c.notes.size(); ++i) {
            EXPECT_EQ(b.requirements[i].notes, c.notes[i]) << c.name << " R" << i + 1;
            EXPECT_EQ(b.requirements[i].conflicting, c.conflicting[i]) << c.name << " R" << i + 1;
        }
        // Compared as a list, so the order of the issues counts as well as their wording.
        EXPECT_EQ(b.issues, c.issues) << c.name;
    }
}

}  // namespace
}  // namespace tarnix::assist
