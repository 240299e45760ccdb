/*
 * Runs the brief and check commands in-process on fixture files and compares their exit status and
 * printed text with what those files must give. The text of a call lands in the inherited out and
 * err, which run clears first, so an assertion speaks only of the latest run. Fixtures are read
 * from the source tree, while files a test makes or edits go to the temporary folder. The expected
 * texts hold line numbers and word counts of the fixtures, so a fixture and its test have to
 * change together.
 */
#include "assist/tool/check_commands.h"

#include <gtest/gtest.h>

#include "assist/check/check_test_support.h"
#include "assist/tool/command_test.h"

namespace tarnix::assist::tool {
namespace {

class CheckCommandsTest : public CommandTest {
  protected:
    // As a member it is set before the test body starts and lasts until after it ends, so repeated
    // runs share one locale. The expected texts are in English form, such as “2,000” and “14 March
    // 2025”.
    ScopedLocale english_{"en_GB"};

    // With the variable unset the path begins at “/app”, and a command given it returns 2 instead
    // of 0. The name is taken as Latin-1, so keep fixture names in ASCII.
    static QString fixture(const char* name) {
        return qEnvironmentVariable("TARNIX_SOURCE_DIR") + u"/app/assist/tool/testdata/"_qs +
               QString::fromLatin1(name);
    }
};

TEST_F(CheckCommandsTest, BriefPrintsRequirementsAndIssues) {
    ASSERT_EQ(run(runBrief, {fixture("brief.txt")}), 0) << err.toStdString();
    EXPECT_TRUE(out.startsWith(u"brief.txt: 6 requirements\n"_qs)) << out.toStdString();
    // R1 is marked as conflicting because R5 sets another limit, 2,500 words; the issue checked at
    // the end of this test names the same pair.
    EXPECT_TRUE(
        out.contains(u"R1\tline 6\tNo more than 2,000 words, excluding references.\t(conflicting)\n"
                     "\tlength: at most 2,000 words, whole text, not counting references\n"_qs))
        << out.toStdString();
    EXPECT_TRUE(out.contains(u"\tfile name: Surname_StudentID_Essay.pdf (to fill in)\n"_qs));
    EXPECT_TRUE(out.contains(u"\tdue date: 14 March 2025, 17:00\n"_qs));
    EXPECT_TRUE(
        out.contains(u"Issues:\n\tConflicting word limits: R1 says at most 2,000 words, R5 "
                     "says at most 2,500 words.\n"_qs))
        << out.toStdString();
}

TEST_F(CheckCommandsTest, BriefReadsAPdfPageByPage) {
    ASSERT_EQ(run(runBrief, {fixture("brief.pdf")}), 0) << err.toStdString();
    EXPECT_TRUE(out.contains(u"R1\tpage 1, line 3\tNo more than 2,000 words"_qs))
        << out.toStdString();
    EXPECT_TRUE(out.contains(u"\tpage 2, line 2\tThe essay must not exceed 2,500 words."_qs))
        << out.toStdString();
    EXPECT_TRUE(out.contains(u"Conflicting word limits: R1 says at most 2,000 words"_qs));
}

TEST_F(CheckCommandsTest, BlanksToFillIn) {
    ASSERT_EQ(run(runBrief, {fixture("blanks.txt")}), 0) << err.toStdString();
    // The line break right after “requirement” makes this fail if the plural is printed for a
    // count of one.
    EXPECT_TRUE(out.startsWith(u"blanks.txt: 1 requirement\n"_qs)) << out.toStdString();
}

TEST_F(CheckCommandsTest, CheckPrintsTheChecklist) {
    ASSERT_EQ(run(runCheck, {fixture("check-brief.txt"), fixture("check-draft.txt")}), 0)
        << err.toStdString();
    const QStringList lines = out.split(u'\n');
    // Stops the test before lines[0] to lines[3] are read from a shorter output.
    ASSERT_GT(lines.size(), 3);
    // Only the start is compared, as the date of the run follows.
    EXPECT_TRUE(lines[0].startsWith(
        u"Requirements check by Tarnix of “check-draft.txt” against the brief “check-brief.txt”, on "_qs));
    // The three counts add up to the total: 3 + 1 + 1 = 5.
    EXPECT_EQ(lines[1], u"5 requirements: 3 met, 1 not met, 1 needs review."_qs);
    EXPECT_TRUE(lines[2].startsWith(u"Words counted by Tarnix: "_qs));
    EXPECT_EQ(lines[3], u"Documents in the context: check-draft.txt."_qs);
    // 1,005 words against a limit of 1,000 gives the 5 words over.
    EXPECT_TRUE(
        out.contains(u"R1 · Not met · brief line 4\nRequirement: No more than 1,000 words.\n"
                     "✗ 1,005 words by Tarnix's count: 5 words over. The limit is at most "
                     "1,000 words. This is close to the limit"_qs))
        << out.toStdString();
    EXPECT_TRUE(out.contains(u"✓ Heading “Methods” in the draft. (draft line 28)"_qs))
        << out.toStdString();
    EXPECT_TRUE(out.contains(u"✓ “climate resilience” is in the draft once. (draft line 29)"_qs));
    EXPECT_TRUE(out.contains(u"✓ “check-draft.txt” is in the context."_qs));
    EXPECT_TRUE(out.contains(u"R5 · Needs review · brief line 8"_qs));

    // Without a draft only what needs none is checked.
    ASSERT_EQ(run(runCheck, {fixture("check-brief.txt")}), 0);
    // The run above replaced the earlier checklist in out, so this text can only come from the
    // call without a draft, which is valid and returns 0.
    EXPECT_TRUE(out.contains(u"No draft was chosen"_qs));
}

// An edit of the draft changes only the lines of the checklist it touches.
TEST_F(CheckCommandsTest, ASecondRunAfterAnEdit) {
    QFile source(fixture("check-draft.txt"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray text = source.readAll();
    // The copy keeps the fixture's file name because the checklist prints it, and a different name
    // would add changed lines. Editing the copy leaves the source tree alone.
    const QString draft = write(u"check-draft.txt"_qs, text);
    ASSERT_EQ(run(runCheck, {fixture("check-brief.txt"), draft}), 0);
    const QStringList before = out.split(u'\n');
    QByteArray edited = text;
    // Takes out one word, “coastal”, so the count goes from 1,005 to 1,004. If the fixture lost
    // this phrase nothing would be replaced, and the list of changed lines would come out empty.
    edited.replace("three large coastal cities", "three large cities");
    // Overwrites the same file, so the path in draft now leads to the edited text.
    write(u"check-draft.txt"_qs, edited);
    ASSERT_EQ(run(runCheck, {fixture("check-brief.txt"), draft}), 0);
    const QStringList after = out.split(u'\n');
    // Lines are compared by index below, which needs both outputs to have the same number of them.
    ASSERT_EQ(before.size(), after.size());
    QStringList changed;
    for (qsizetype i = 0; i < before.size(); ++i)
        if (before[i] != after[i]) changed << after[i];
    EXPECT_EQ(changed,
              QStringList{u"✗ 1,004 words by Tarnix's count: 4 words over. The limit is at "
                          "most 1,000 words. This is close to the limit, and other word "
                          "counters can differ by a few words."_qs});
}

TEST_F(CheckCommandsTest, Errors) {
    EXPECT_EQ(run(runBrief, {}), 2);
    EXPECT_TRUE(err.startsWith(u"usage: tarnix-assist brief FILE"_qs));
    // A file that can't be opened is reported with “cannot read”, while one that opens but is
    // rejected for its content, as below, gets “refused”. Both return 2.
    EXPECT_EQ(run(runBrief, {dir.filePath(u"missing.txt"_qs)}), 2);
    EXPECT_TRUE(err.startsWith(u"cannot read "_qs));
    // Refused as the assistant refuses the document, in its words.
    EXPECT_EQ(run(runBrief, {write(u"fake.pdf"_qs, "not a pdf")}), 2);
    EXPECT_TRUE(err.startsWith(u"refused "_qs)) << err.toStdString();
    EXPECT_TRUE(err.contains(u": “fake.pdf” isn't a readable PDF."_qs)) << err.toStdString();
    EXPECT_EQ(run(runCheck, {}), 2);
    EXPECT_TRUE(err.startsWith(u"usage: tarnix-assist check BRIEF [DRAFT]"_qs));
}

}  // namespace
}  // namespace tarnix::assist::tool
