/*
 * Checks the report's sentences and checklist against exact strings, so a change of wording,
 * punctuation or line order in the report shows up here. Small builders make results and reports
 * with fixed titles, locations and date, and the tests then set only the fields they are about.
 * The last test also covers flattened evidence, counting and equality.
 */
#include "assist/check/check_report.h"

#include <gtest/gtest.h>

#include "assist/check/check_test_support.h"

namespace tarnix::assist {
namespace {

using Status = AssistCheckReport::Status;

AssistCheckReport::Result result(int id, Status status,
                                 std::vector<AssistCheckReport::Finding> findings = {}) {
    AssistCheckReport::Result r;
    r.requirement.id = id;
    r.requirement.text = u"Requirement %1."_qs.arg(id);
    r.requirement.location = u"line %1"_qs.arg(id);
    r.status = status;
    r.findings = std::move(findings);
    return r;
}

// The date is a fixed string, which keeps the expected sentences independent of the day the test
// runs.
AssistCheckReport report(std::vector<AssistCheckReport::Result> results) {
    AssistCheckReport r;
    r.brief.title = u"Brief"_qs;
    r.today = u"Friday 14 March 2025"_qs;
    r.results = std::move(results);
    return r;
}

AssistCheckReport::Evidence evidence(const char16_t* label) {
    AssistCheckReport::Evidence e;
    e.label = QString::fromUtf16(label);
    return e;
}

TEST(CheckReportTest, Descriptions) {
    AssistCheckReport r = report({});
    EXPECT_EQ(
        r.description(),
        u"Requirements read by Tarnix from the brief “Brief”, on Friday 14 March 2025. No draft "
        "was chosen, so only what needs no draft was checked."_qs);
    // Setting the draft is what switches the description to its other sentence; the random source
    // id does not appear in the text.
    r.draft = AssistCheckReport::Side{Uuid::random(), u"Essay"_qs, 2, false, false};
    EXPECT_EQ(
        r.description(),
        u"Requirements check by Tarnix of “Essay” against the brief “Brief”, on Friday 14 March 2025."_qs);
}

TEST(CheckReportTest, Summaries) {
    AssistCheckReport empty = report({});
    empty.brief.isEmpty = true;
    EXPECT_EQ(
        empty.summary(),
        u"“Brief” is empty. Paste or type the brief into it, or choose another text as the brief."_qs);
    // With no results, issues or rules and both flags off, the checklist is just its head: two
    // lines and no blank line after them.
    EXPECT_EQ(empty.text(), empty.description() + u'\n' + empty.summary());
    // There are still no results, so the summary moves on to its second explanation. Only the
    // opening is compared, which leaves the list of what is looked for free to change.
    empty.brief.isEmpty = false;
    EXPECT_TRUE(
        empty.summary().startsWith(u"No requirements found in “Brief”. Tarnix looks for"_qs));

    const struct {
        std::vector<Status> statuses;
        int issues;
        const char16_t* summary;
    } cases[] = {
        {{Status::needsReview}, 0, u"1 requirement: 1 needs review."},
        {{Status::needsReview, Status::needsReview, Status::needsReview},
         0,
         u"3 requirements: 3 need review."},
        {{Status::met, Status::met}, 0, u"2 requirements: 2 met."},
        {{Status::met, Status::notMet, Status::met, Status::needsReview, Status::met},
         0,
         u"5 requirements: 3 met, 1 not met, 1 needs review."},
        {{Status::met},
         1,
         u"1 requirement: 1 met. The brief has 1 duplicated or conflicting instruction."},
        {{Status::met},
         2,
         u"1 requirement: 1 met. The brief has 2 duplicated or conflicting instructions."},
    };
    // The cases cover singular and plural for requirements, for "needs review" and for
    // instructions, and that statuses with a zero count are left out.
    for (const auto& c : cases) {
        std::vector<AssistCheckReport::Result> results;
        // Ids follow the position, starting at 1, because the size is read before the new result
        // is added.
        for (const Status s : c.statuses) results.push_back(result(int(results.size()) + 1, s));
        AssistCheckReport r = report(results);
        for (int i = 0; i < c.issues; ++i) r.issues.push_back(u"Issue %1."_qs.arg(i));
        EXPECT_EQ(r.summary(), QString::fromUtf16(c.summary));
    }
}

TEST(CheckReportTest, PlainTextChecklist) {
    // The result's status is given separately from its findings, which here cover all three
    // statuses and so all three marks. Only the middle finding has evidence, so only its line gets
    // parentheses.
    AssistCheckReport::Result first =
        result(1, Status::notMet,
               {{Status::met, u"Fine."_qs, {}},
                {Status::notMet,
                 u"Too long."_qs,
                 {evidence(u"draft line 2"), evidence(u"draft lines 4–9, not counted"),
                  evidence(u"draft line 12")}},
                {Status::needsReview, u"Look."_qs, {}}});
    first.requirement.notes = {u"Repeats R0."_qs, u"Conflicts with R2."_qs};
    AssistCheckReport r = report({first, result(2, Status::met, {{Status::met, u"Good."_qs, {}}})});
    r.issues = {u"R1 repeats R0."_qs};
    r.rules = {u"Rule one."_qs};
    r.checksFiles = true;
    r.capped = true;
    // The head lines come in a fixed order: description, summary, issues, rules, documents, cap
    // notice. Notes follow the findings of their own requirement.
    EXPECT_EQ(r.text(),
              r.description() + u"\n"_qs + r.summary() +
                  u"\nInstructions to check: R1 repeats R0.\nRule one.\n"
                  "No documents in the context besides the brief.\n"
                  "Only the first 300 requirements were read.\n\n"
                  "R1 · Not met · brief line 1\nRequirement: Requirement 1.\n✓ Fine.\n"
                  "✗ Too long. (draft line 2; draft lines 4–9, not counted; draft line 12)\n"
                  "? Look.\nNote: Repeats R0.\nNote: Conflicts with R2.\n\n"
                  "R2 · Met · brief line 2\nRequirement: Requirement 2.\n✓ Good."_qs);
    // With the cap notice off, the documents line ends the head, so a blank line and then R1 must
    // follow it directly.
    r.documents = {u"a.pdf"_qs, u"b.docx"_qs};
    r.capped = false;
    EXPECT_TRUE(r.text().contains(u"Rule one.\nDocuments in the context: a.pdf, b.docx.\n\nR1"_qs));
    // The list is still filled, which shows that the flag alone decides whether the line appears.
    r.checksFiles = false;
    EXPECT_FALSE(r.text().contains(u"Documents"_qs));

    // All three entries come from the second finding; the other two add none.
    EXPECT_EQ(first.evidence().size(), 3u);
    // The first result contains a met finding but is itself not met, so only the second one
    // counts.
    EXPECT_EQ(r.count(Status::met), 1);
    AssistCheckReport other = r;
    EXPECT_EQ(other, r);
    // The date is part of the value, so otherwise identical reports from two days are unequal.
    other.today = u"Saturday 15 March 2025"_qs;
    EXPECT_NE(other, r);
}

}  // namespace
}  // namespace tarnix::assist
