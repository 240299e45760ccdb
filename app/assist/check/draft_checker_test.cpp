/*
 * Runs whole briefs and drafts through AssistDraftChecker::check and compares the report's
 * statuses and exact wording with what users should read. The fixture fixes the time zone and
 * today's date, so date findings come out the same on whatever day the tests run. Small builders
 * make drafts of a known word count or section layout, and check or only turns a one-line brief
 * into a report or its single finding. The expected texts are literals, so a change of wording in
 * the checker has to be matched here.
 */
#include <gtest/gtest.h>

#include <unicode/gregocal.h>

#include "assist/check/check_test_support.h"
#include "assist/check/draft_checker.h"

namespace tarnix::assist {
namespace {

using Status = AssistCheckReport::Status;

// Holds the shared clock and builders. The zone is made in the constructor's initializer list,
// before today_ is worked out from it.
class DraftCheckerTest : public EnglishTest {
  protected:
    DraftCheckerTest() : zone_(icu::TimeZone::createTimeZone("Europe/London")) {}

    // 10:00 on a day in London.
    UDate at(int year, int month, int day, int hour = 10) const {
        // A new calendar starts at the current time, and set fills in no more than year, month,
        // day, hour and minute. Without clear, the seconds and milliseconds of the real clock
        // would stay in the result. ICU counts months from 0, so March goes in as 2.
        UErrorCode status = U_ZERO_ERROR;
        icu::GregorianCalendar calendar(*zone_, status);
        calendar.clear();
        calendar.set(year, month - 1, day, hour, 0);
        return calendar.getTime(status);
    }

    // Leaves fileName, pageCount and pages unset, so the checker sees a draft that isn't a PDF and
    // has no file name. Tests that need those set them on the result.
    static AssistCheckInput input(const QString& title, QString text) {
        AssistCheckInput i;
        i.id = Uuid::random();
        i.title = title;
        i.revision = 1;
        i.text = std::move(text);
        return i;
    }

    std::optional<AssistCheckReport> check(const QString& brief,
                                           const std::optional<AssistCheckInput>& draft,
                                           std::vector<QString> documents = {},
                                           std::function<bool()> isCancelled = {}) const {
        // An empty std::function throws when called, so a missing isCancelled is replaced by one
        // that always says no.
        return AssistDraftChecker::check(
            input(u"Brief"_qs, brief), draft, documents, today_, *zone_,
            isCancelled ? isCancelled : [] { return false; });
    }

    // The one finding of a one-requirement brief.
    AssistCheckReport::Finding only(const QString& brief,
                                    const std::optional<AssistCheckInput>& draft,
                                    std::vector<QString> documents = {}) const {
        const auto r = check(brief, draft, std::move(documents));
        EXPECT_TRUE(r);
        // Guards the indexing below. ASSERT macros can't be used in a function that returns a
        // value, so a wrong shape is recorded as a failure and an empty finding goes back; the
        // caller's own expectations then fail too, without reading past the end.
        if (!r || r->results.size() != 1 || r->results[0].findings.size() != 1) {
            ADD_FAILURE() << "not one finding for " << brief.toStdString();
            return {};
        }
        return r->results[0].findings[0];
    }

    // Builds n words, 12 to a line, with no headings: the lines start in lower case, so the index
    // doesn't take them for plain headings. words(50) gives four full lines and a fifth of two
    // words. The space after the last word doesn't change the word count.
    static AssistCheckInput words(int n, const QString& title = u"Draft"_qs) {
        QString text;
        for (int i = 0; i < n; ++i) text += i % 12 == 11 ? u"word\n"_qs : u"word "_qs;
        return input(title, text);
    }

    // Must stay declared above today_: members are initialised in declaration order, and today_
    // calls at(), which dereferences zone_.
    std::unique_ptr<icu::TimeZone> zone_;
    // A Friday. The relative days in the expected texts ("tomorrow", "in 10 days") are counted
    // from here, so changing it changes them.
    UDate today_ = at(2025, 3, 14);
};

TEST_F(DraftCheckerTest, WithoutADraft) {
    const auto r = check(
        u"- At most 10 pages.\n- At most 100 words.\n- Submit as a PDF.\n- Include a Methods "
        u"section.\n"
        "- Use the phrase “net zero”.\n- Name it essay.pdf\n- Due 15 March 2025.\n- Be kind.\n"_qs,
        std::nullopt, {u"essay.pdf"_qs});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->results.size(), 8u);
    // The first five requirements (pages, words, type, section, phrase) need a draft, so without
    // one they ask for review instead of failing. The file name is looked up among the context
    // documents, and the due date needs just today_.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(r->results[i].status, Status::needsReview) << i;
        EXPECT_EQ(r->results[i].findings[0].text, u"No draft chosen to check against."_qs) << i;
    }
    EXPECT_EQ(r->results[5].status, Status::met);
    EXPECT_EQ(r->results[5].findings[0].text, u"“essay.pdf” is in the context."_qs);
    EXPECT_EQ(
        r->results[6].findings[0].text,
        u"Due date: 15 March 2025, tomorrow. Tarnix doesn't check dates against the draft."_qs);
    // With no draft the sentence says "your draft"; the Statuses test expects "the draft" once one
    // is given.
    EXPECT_EQ(r->results[7].findings[0].text,
              u"Tarnix can't check this one; read your draft against it."_qs);
    EXPECT_FALSE(r->draft);
    EXPECT_TRUE(r->checksFiles);
    EXPECT_EQ(r->today, u"Friday 14 March 2025"_qs);
    EXPECT_TRUE(r->rules.empty());
}

TEST_F(DraftCheckerTest, PagesTypesAndNames) {
    AssistCheckInput pdf = words(10, u"Essay.PDF"_qs);
    pdf.pageCount = 12;
    pdf.fileName = u"Essay.PDF"_qs;
    // 12 pages against 10 gives 2 over. The page count comes from pageCount, not from the text,
    // which is ten words on one line.
    EXPECT_EQ(only(u"- At most 10 pages."_qs, pdf).text,
              u"The draft is a PDF of 12 pages: 2 over the limit (at most 10 pages)."_qs);
    pdf.pageCount = 1;
    const auto onePage = only(u"- At least 2 pages."_qs, pdf);
    EXPECT_EQ(onePage.text,
              u"The draft is a PDF of 1 page: 1 under the minimum (at least 2 pages)."_qs);
    EXPECT_EQ(onePage.status, Status::notMet);
    // A bare number of pages is neither a maximum nor a minimum, so the finding states both
    // figures and leaves the judgement to the reader.
    EXPECT_EQ(only(u"- A 2 page summary."_qs, pdf).text,
              u"The draft is a PDF of 1 page; the brief says 2 pages without a limit."_qs);
    EXPECT_EQ(only(u"- At most 3 pages."_qs, pdf).status, Status::met);
    // words() sets no page count, so the finding explains why pages can't be counted and repeats
    // the limit.
    EXPECT_EQ(only(u"- At most 3 pages."_qs, words(3)).text,
              u"The draft isn't a PDF, so Tarnix can't count its pages (they depend on fonts and "
              "layout). The brief asks for at most 3 pages."_qs);

    // One accepted type is enough. The extension is compared and shown in lower case, while the
    // file name keeps its own spelling: “Essay.PDF”, a .pdf file.
    const auto type = only(u"- Submit as a PDF or .docx file."_qs, pdf);
    EXPECT_EQ(type.status, Status::met);
    EXPECT_EQ(type.text,
              u"The draft is “Essay.PDF”, a .pdf file; the brief asks for .pdf or .docx."_qs);
    // A file name without an extension gets its own wording. With no file name at all, as in the
    // words(3) case below, the requirement goes to review.
    AssistCheckInput bare = words(3);
    bare.fileName = u"Essay"_qs;
    EXPECT_EQ(only(u"- Submit as a PDF."_qs, bare).text,
              u"The draft is “Essay”, with no file extension; the brief asks for .pdf."_qs);
    EXPECT_EQ(only(u"- Submit as a PDF."_qs, words(3)).status, Status::needsReview);

    // Names match without regard to case, and the finding quotes the document's spelling, not the
    // brief's.
    EXPECT_EQ(only(u"- Name it Report.docx"_qs, std::nullopt, {u"report.DOCX"_qs}).text,
              u"“report.DOCX” is in the context."_qs);
    // The context is empty, so the file is known to be absent and the result is notMet, not
    // needsReview.
    EXPECT_EQ(only(u"- Name it Report.docx"_qs, std::nullopt, {}).status, Status::notMet);
    // “Surname” stands for something the writer fills in, so an exact comparison would mean
    // nothing; the draft's own file name is shown for the reader to compare.
    EXPECT_EQ(only(u"- Name it Surname_Essay.docx"_qs, bare).text,
              u"“Surname_Essay.docx” has parts to fill in, so Tarnix can't match it exactly. The "
              "draft's file is “Essay”."_qs);
}

TEST_F(DraftCheckerTest, SectionsAndPhrases) {
    const AssistCheckInput draft = input(
        u"Draft"_qs,
        u"# Methods\nWe used net zero.\n\nNet zero, NET ZERO and net-zero.\nnet\nzero\nResults "
        "are in the discussion of net zero.\n"_qs);
    const auto heading = only(u"- Include a Methods section."_qs, draft);
    EXPECT_EQ(heading.status, Status::met);
    EXPECT_EQ(heading.text, u"Heading “Methods” in the draft."_qs);
    ASSERT_EQ(heading.evidence.size(), 1u);
    EXPECT_EQ(heading.evidence[0].label, u"draft line 1"_qs);
    EXPECT_EQ(heading.evidence[0].passage.id, u"E1.1"_qs);

    // The word is in the last line's running text. That is too weak for met and too much for
    // notMet, so it goes to review; “Budget”, which is nowhere in the draft, is notMet.
    const auto inText = only(u"- Include a Discussion section."_qs, draft);
    EXPECT_EQ(inText.status, Status::needsReview);
    EXPECT_EQ(inText.text, u"“Discussion” appears in the draft, but not as a heading."_qs);
    EXPECT_EQ(only(u"- Include a Budget section."_qs, draft).status, Status::notMet);

    // Five times: three evidence lines, numbered after the heading's.
    const auto r = check(u"- Include a Methods section and use the phrase “net zero”."_qs, draft);
    ASSERT_TRUE(r);
    const auto& findings = r->results[0].findings;
    // One requirement can ask for two things and then has two findings. Evidence ids run on across
    // them: the heading takes E1.1, so the phrase starts at E1.2.
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[1].text, u"“net zero” is in the draft 5 times."_qs);
    ASSERT_EQ(findings[1].evidence.size(), 3u);
    EXPECT_EQ(findings[1].evidence[0].passage.id, u"E1.2"_qs);
    EXPECT_EQ(findings[1].evidence[2].passage.id, u"E1.4"_qs);
    EXPECT_EQ(findings[1].evidence[2].label, u"draft line 4"_qs);

    EXPECT_EQ(only(u"- Use the word “used”."_qs, draft).text, u"“used” is in the draft once."_qs);
    EXPECT_EQ(only(u"- Use the word “carbon”."_qs, draft).text,
              u"“carbon” is not in the draft (case ignored)."_qs);
}

TEST_F(DraftCheckerTest, Dates) {
    // Each text is the finding without its closing sentence, which the loop adds. The distance is
    // left out where the date isn't settled: 3/4/2025 is read day first but could be 4 March, and
    // 15 March has no year. A wrong weekday keeps the distance and adds a warning.
    const struct {
        const char16_t* brief;
        const char16_t* text;
    } cases[] = {
        {u"- Due 14 March 2025.", u"Due date: 14 March 2025, today"},
        {u"- Due 15 March 2025.", u"Due date: 15 March 2025, tomorrow"},
        {u"- Due 13 March 2025.", u"Due date: 13 March 2025, yesterday"},
        {u"- Due 24 March 2025 at 5pm.", u"Due date: 24 March 2025, 17:00, in 10 days"},
        {u"- The portal closes on 1 March 2025.", u"Closing date: 1 March 2025, 13 days ago"},
        {u"- Due 3/4/2025.",
         u"Due date: 3 April 2025. Written in numbers only, so it could also be 4 March; check "
         u"which is meant"},
        {u"- Due 15 March.", u"Due date: 15 March (no year given)"},
        {u"- Due Monday 15 March 2025, 9am.",
         u"Due date: 15 March 2025, 09:00, tomorrow. The brief calls it a Monday, but 15 March "
         u"2025 "
         "is a Saturday; check which is meant"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            only(QString::fromUtf16(c.brief), words(3)).text,
            QString::fromUtf16(c.text) + u". Tarnix doesn't check dates against the draft."_qs)
            << QString::fromUtf16(c.brief).toStdString();
}

TEST_F(DraftCheckerTest, Statuses) {
    // The 50 words come to 246 characters, so the first requirement fails on characters while its
    // page half can't be checked. The last two limits, 100 and 120 words, are both kept but
    // disagree with each other.
    const auto r = check(
        u"- At most 10 characters and at least 2 pages.\n- Be kind.\n"
        "- At most 100 words.\n- Keep it within 120 words maximum.\n"_qs,
        words(50));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->results.size(), 4u);
    // Not met beats needs review.
    EXPECT_EQ(r->results[0].status, Status::notMet);
    EXPECT_EQ(r->results[1].findings[0].text,
              u"Tarnix can't check this one; read the draft against it."_qs);
    // Met findings, but the brief contradicts itself.
    EXPECT_EQ(r->results[2].findings[0].status, Status::met);
    // The finding stays met; the conflict lowers the requirement's status alone.
    EXPECT_EQ(r->results[2].status, Status::needsReview);
    // The two clashing limits count as one instruction in conflict, yet both requirements need
    // review. With “Be kind.” that makes three, beside the one not met.
    EXPECT_EQ(
        r->summary(),
        u"4 requirements: 1 not met, 3 need review. The brief has 1 duplicated or conflicting instruction."_qs);
}

TEST_F(DraftCheckerTest, CancellationGivesNoReport) {
    QString brief;
    for (int i = 0; i < 40; ++i) brief += u"- Item %1 at most 100 words.\n"_qs.arg(i);
    // Polls: the brief reader's own, then one per requirement; cancel between requirements.
    for (const int at : {5, 10, 30, 45}) {
        // Starts again at zero for each round. From the given poll on, the answer stays yes, so
        // the checker can't miss the cancellation by asking again.
        int polls = 0;
        EXPECT_FALSE(check(brief, words(20), {}, [&] { return ++polls >= at; })) << at;
    }
    // The same brief without cancellation gives a report, which shows that the missing reports
    // above came from cancelling and not from the brief.
    EXPECT_TRUE(check(brief, words(20)));
}

// A draft of n words (12 to a line) with the headings given, each followed by its words.
AssistCheckInput sections(std::initializer_list<std::pair<const char16_t*, int>> parts) {
    // A null heading gives a part with no heading line. The last word of each part ends its line,
    // so the next “#” starts a new one and is read as a heading. A count of 0 leaves the heading
    // with an empty body.
    QString text;
    for (const auto& [heading, n] : parts) {
        if (heading) text += u"# "_qs + QString::fromUtf16(heading) + u'\n';
        for (int i = 0; i < n; ++i) text += i % 12 == 11 || i == n - 1 ? u"word\n"_qs : u"word "_qs;
    }
    AssistCheckInput i;
    i.id = Uuid::random();
    i.title = u"Draft"_qs;
    i.text = text;
    return i;
}

TEST_F(DraftCheckerTest, LengthAgainstLimits) {
    // Added when the count is near a limit, on either side of it. The cases pin the margin: 2
    // words from 152 is close and 3 is not, 5 from 200 is not, but 5 from 1,000 is.
    const QString close =
        u" This is close to the limit, and other word counters can differ by a few words."_qs;
    const struct {
        const char* name;
        const char16_t* brief;
        int words;
        Status status;
        QString text;
    } cases[] = {
        {"over a maximum", u"- At most 1,000 words.", 1005, Status::notMet,
         u"1,005 words by Tarnix's count: 5 words over. The limit is at most 1,000 words."_qs +
             close},
        {"195 of 200", u"- At most 200 words.", 195, Status::met,
         u"195 words by Tarnix's count; the limit is at most 200 words."_qs},
        {"198 of 200", u"- At most 200 words.", 198, Status::met,
         u"198 words by Tarnix's count; the limit is at most 200 words."_qs + close},
        {"150 of 152", u"- At most 152 words.", 150, Status::met,
         u"150 words by Tarnix's count; the limit is at most 152 words."_qs + close},
        {"149 of 152", u"- At most 152 words.", 149, Status::met,
         u"149 words by Tarnix's count; the limit is at most 152 words."_qs},
        {"under a minimum", u"- At least 300 words.", 250, Status::notMet,
         u"250 words by Tarnix's count: 50 words under. The limit is at least 300 words."_qs},
        {"999 within 800–1,000", u"- Between 800 and 1,000 words.", 999, Status::met,
         u"999 words by Tarnix's count; the limit is 800–1,000 words."_qs + close},
        {"a target met", u"- About 500 words.", 500, Status::met,
         u"500 words by Tarnix's count: exactly the stated length."_qs},
        {"a target missed", u"- About 500 words.", 560, Status::needsReview,
         u"560 words by Tarnix's count: 12% over the stated length (about 500 words); the brief "
         "gives no tolerance."_qs},
        {"a target missed below", u"- About 500 words.", 497, Status::needsReview,
         u"497 words by Tarnix's count: 1% under the stated length (about 500 words); the brief "
         "gives no tolerance."_qs},
        {"unclear scope", u"- 500 words per reflection.", 40, Status::needsReview,
         u"Tarnix can't tell which part of the draft this limit (about 500 words) is for. The "
         u"whole "
         "draft has 40 words."_qs},
    };
    // The name goes into the failure message, since several cases share the same brief. A missed
    // target is needsReview in both directions: 560 of 500 is 12% over, and 497, which is 0.6%
    // under, is shown as 1%.
    for (const auto& c : cases) {
        const auto f = only(QString::fromUtf16(c.brief), words(c.words));
        EXPECT_EQ(f.status, c.status) << c.name;
        EXPECT_EQ(f.text, c.text) << c.name;
    }
    // Characters never get the closeness sentence.
    const auto chars = only(u"- At most 10 characters."_qs, input(u"D"_qs, u"abc def\nghij"_qs));
    EXPECT_EQ(
        chars.text,
        u"11 characters by Tarnix's count: 1 characters over. The limit is at most 10 characters."_qs);
}

TEST_F(DraftCheckerTest, LengthOfParts) {
    const auto part = only(u"- Summary: at most 500 words."_qs,
                           sections({{u"Title", 5}, {u"Summary", 412}, {u"Body", 30}}));
    EXPECT_EQ(part.status, Status::met);
    EXPECT_EQ(part.text,
              u"412 words under “Summary” by Tarnix's count; the limit is at most 500 words."_qs);
    ASSERT_EQ(part.evidence.size(), 1u);
    EXPECT_EQ(part.evidence[0].label,
              u"draft lines 3–38, “Summary”, counted up to the next heading"_qs);

    // The whole draft is 30 words plus the heading's “Body”, 31. That is under 200, but it says
    // nothing about the abstract, so the result is needsReview and not met.
    const auto missing = only(u"- Abstract: at most 200 words."_qs, sections({{u"Body", 30}}));
    EXPECT_EQ(missing.status, Status::needsReview);
    EXPECT_EQ(missing.text,
              u"No heading “Abstract” in the draft, so its words can't be counted on "
              "their own. The whole draft has 31 words; the limit is at most 200 words."_qs);
    EXPECT_TRUE(missing.evidence.empty());
    // A heading with nothing below it is found and has 0 words, which differs from a heading that
    // isn't there.
    EXPECT_EQ(
        only(u"- Abstract: at most 200 words."_qs, sections({{u"Abstract", 0}, {u"Body", 3}})).text,
        u"0 words under “Abstract” by Tarnix's count; the limit is at most 200 words."_qs);
}

TEST_F(DraftCheckerTest, LengthWithoutExcludedSections) {
    // “bibliography” finds the heading “References”. Leaving out a section takes its heading too,
    // so 401 words become 402, and the 2,310 left are 310 over.
    const auto found = only(u"- At most 2,000 words, excluding the bibliography."_qs,
                            sections({{nullptr, 2310}, {u"References", 401}}));
    EXPECT_EQ(found.status, Status::notMet);
    EXPECT_EQ(found.text,
              u"2,310 words by Tarnix's count, not counting “References” (402 words): 310 "
              "words over. The limit is at most 2,000 words."_qs);
    ASSERT_EQ(found.evidence.size(), 1u);
    EXPECT_TRUE(found.evidence[0].label.endsWith(u", not counted"_qs));

    // Two names that find one heading leave it out once.
    const auto twice = only(u"- At most 2,000 words, excluding references and bibliography."_qs,
                            sections({{nullptr, 1990}, {u"References", 401}}));
    EXPECT_EQ(twice.status, Status::met);
    EXPECT_EQ(
        twice.text,
        u"1,990 words by Tarnix's count, not counting “References” (402 words); the "
        "limit is at most 2,000 words."_qs +
            u" This is close to the limit, and other word counters can differ by a few words."_qs);
    EXPECT_EQ(twice.evidence.size(), 1u);

    // Leaving out an appendix could only lower the count, so 1,500 with everything included is
    // enough for met.
    const auto within = only(u"- At most 2,000 words, excluding the appendix."_qs, words(1500));
    EXPECT_EQ(within.status, Status::met);
    EXPECT_EQ(within.text,
              u"1,500 words by Tarnix's count; the limit is at most 2,000 words. The brief "
              "leaves out “appendix”, which Tarnix can't find as a heading; the count "
              "includes them and is still within the limit."_qs);
    // Here the appendix might account for the 100 words over, so the checker can't say notMet.
    const auto over = only(u"- At most 2,000 words, excluding the appendix."_qs, words(2100));
    EXPECT_EQ(over.status, Status::needsReview);
    EXPECT_TRUE(
        over.text.endsWith(u"The brief leaves out “appendix”, which Tarnix can't find as a "
                           "heading, so the count includes them."_qs));
}

TEST_F(DraftCheckerTest, RuleTextsOnce) {
    const auto r = check(
        u"- At most 100 words.\n- At least 10 words.\n- At most 900 characters.\n"_qs, words(50));
    ASSERT_TRUE(r);
    // Two requirements count words, but the word rule is listed once, followed by the rule for
    // characters.
    ASSERT_EQ(r->rules.size(), 2u);
    EXPECT_TRUE(r->rules[0].startsWith(u"Words counted by Tarnix"_qs));
    EXPECT_TRUE(r->rules[1].endsWith(u"with spaces, without line breaks."_qs));
}

}  // namespace
}  // namespace tarnix::assist
