#include "assist/tool/check_commands.h"

#include <gtest/gtest.h>

#include "assist/check/check_test_support.h"
#include "assist/tool/command_test.h"

namespace tarnix::assist::tool {
namespace {

class CheckCommandsTest : public CommandTest {
  protected:
    ScopedLocale english_{"en_GB"};

    static QString fixture(const char* name) {
        return qEnvironmentVariable("TARNIX_SOURCE_DIR") + u"/app/assist/tool/testdata/"_qs +
               QString::fromLatin1(name);
    }
};

TEST_F(CheckCommandsTest, BriefPrintsRequirementsAndIssues) {
    ASSERT_EQ(run(runBrief, {fixture("brief.txt")}), 0) << err.toStdString();
    EXPECT_TRUE(out.startsWith(u"brief.txt: 6 requirements\n"_qs)) << out.toStdString();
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
    EXPECT_TRUE(out.startsWith(u"blanks.txt: 1 requirement\n"_qs)) << out.toStdString();
}

TEST_F(CheckCommandsTest, Errors) {
    EXPECT_EQ(run(runBrief, {}), 2);
    EXPECT_TRUE(err.startsWith(u"usage: tarnix-assist brief FILE"_qs));
    EXPECT_EQ(run(runBrief, {dir.filePath(u"missing.txt"_qs)}), 2);
    EXPECT_TRUE(err.startsWith(u"cannot read "_qs));
    EXPECT_EQ(run(runBrief, {write(u"fake.pdf"_qs, "not a pdf")}), 2);
    EXPECT_TRUE(err.startsWith(u"cannot read "_qs));
}

}  // namespace
}  // namespace tarnix::assist::tool
