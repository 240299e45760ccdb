/*
 * Pins down the four line tools by comparing whole results: the output text, the summary sentence
 * and the notes must match to the letter. The tests call the static functions directly and share
 * no state, so they can run in any order. Three of them walk through a table of inputs with
 * expected texts, while the sorting test repeats one input under several locales. A change to the
 * wording of a summary or a note therefore has to be made here as well.
 */
#include "assist/compare_convert/converter.h"
#include "assist/compare_convert/test_print.h"

#include <gtest/gtest.h>

namespace tarnix::assist {
namespace {

using LineTools = AssistConverter;

// The tables fill this by position, so the order of the fields matters; all three are strings, and
// a swap would still compile.
struct LineToolCase {
    QString input;
    QString output;
    QString summary;
};

TEST(LineToolsTest, CleansUpSpacingAndCountsEachRepair) {
    const QString nothing =
        u"Nothing to clean up: no trailing spaces, odd line endings, "
        u"non-breaking or invisible spaces, or repeated blank lines."_qs;
    // The first case passes through each stage: three CR LF pairs become line feeds, "  a  " loses
    // its two last spaces but keeps its indentation, two blank lines become one, and the extra
    // break at the end is dropped. Further down, U+3000 stays because it is neither rewritten nor
    // part of the trailing-space rule, and a line of three spaces counts as changed but not as a
    // reduced run, since one blank line alone is allowed.
    const LineToolCase cases[] = {
        {u"  a  \r\n\r\n\r\nb\u00A0c\u200B\n\n"_qs, u"  a\n\nb c\n"_qs,
         u"Cleaned up: 3 Windows/old Mac line endings made plain; spaces removed from the end of "
         u"1 line; 1 non-breaking space made ordinary; 1 invisible zero-width character removed; "
         u"1 run of blank lines reduced to one; 1 blank line at the end removed."_qs},
        {u""_qs, u""_qs, nothing},
        {u"a\r\nb"_qs, u"a\nb"_qs, u"Cleaned up: 1 Windows/old Mac line ending made plain."_qs},
        {u"a\rb"_qs, u"a\nb"_qs, u"Cleaned up: 1 Windows/old Mac line ending made plain."_qs},
        {u"a\n\r\nb"_qs, u"a\n\nb"_qs, u"Cleaned up: 1 Windows/old Mac line ending made plain."_qs},
        {u"a\u2028b\u0085c"_qs, u"a\nb\nc"_qs,
         u"Cleaned up: 2 Unicode line separators made plain."_qs},
        {u"a\u00A0\nb"_qs, u"a\nb"_qs,
         u"Cleaned up: spaces removed from the end of 1 line; 1 non-breaking space made "
         u"ordinary."_qs},
        {u"a\u3000\nb"_qs, u"a\u3000\nb"_qs, nothing},
        {u"a\n   \nb"_qs, u"a\n\nb"_qs, u"Cleaned up: spaces removed from the end of 1 line."_qs},
        {u"a \t\nb\t x  \n"_qs, u"a\nb\t x\n"_qs,
         u"Cleaned up: spaces and tabs removed from the end of 2 lines."_qs},
        {u"\n\n\n"_qs, u""_qs, u"Cleaned up: 3 blank lines at the start removed."_qs},
        {u"\n\na"_qs, u"a"_qs, u"Cleaned up: 2 blank lines at the start removed."_qs},
        {u"a\n\n\n\n"_qs, u"a\n"_qs, u"Cleaned up: 3 blank lines at the end removed."_qs},
        {u"a\u200Db\u200Cc\uFEFF"_qs, u"a\u200Db\u200Cc"_qs,
         u"Cleaned up: 1 invisible zero-width character removed."_qs},
        {u"\ta  b\n"_qs, u"\ta  b\n"_qs, nothing},
        {u"a\n\n\nb\n\n\n\nc"_qs, u"a\n\nb\n\nc"_qs,
         u"Cleaned up: 2 runs of blank lines reduced to one."_qs},
    };
    for (const LineToolCase& c : cases) {
        const auto result = LineTools::cleanWhitespace(c.input);
        // The input is printed on failure, as the cases have no names to tell them apart.
        EXPECT_EQ(result.output, c.output) << c.input.toStdString();
        EXPECT_EQ(result.summary, c.summary) << c.input.toStdString();
        // The note doesn't depend on what was repaired: it is expected even when there was nothing
        // to clean up.
        EXPECT_EQ(result.notes, std::vector<QString>{u"Indentation, tabs inside lines and the "
                                                     u"words themselves are unchanged."_qs});
        EXPECT_EQ(result.errorRange, std::nullopt);
    }
}

TEST(LineToolsTest, SortsCaseInsensitiveAndNumeric) {
    const icu::Locale english("en_US");
    // The C and POSIX locales (ICU's en_US_POSIX) ignore case as well.
    for (const icu::Locale& locale : {english, icu::Locale("en_US_POSIX"), icu::Locale("de_DE")}) {
        // Seven lines, of which the empty one and the one of two spaces are left out, so five
        // remain. "apple" comes before "Apple" because it came first in the input, not because of
        // its case, and the final line feed adds no eighth line.
        const auto sorted =
            LineTools::sortLines(u"b\napple\n\nApple\nitem10\n  \nitem2\n"_qs, locale);
        EXPECT_EQ(sorted.output, u"apple\nApple\nb\nitem2\nitem10"_qs) << locale.getName();
        EXPECT_EQ(sorted.summary,
                  u"Sorted 5 lines A→Z (case ignored, numbers in numeric order: 2 before 10)."_qs);
        EXPECT_EQ(sorted.notes, std::vector<QString>{u"2 blank lines left out."_qs});
    }

    // Equal under the comparison: full-width and half-width letters keep
    // their order, as does case.
    EXPECT_EQ(LineTools::sortLines(u"Ｂ\nb\nB\na"_qs, english).output, u"a\nＢ\nb\nB"_qs);

    // An empty text counts as no lines at all, not as one blank line; otherwise there would be a
    // note about a line left out.
    const auto empty = LineTools::sortLines(u""_qs, english);
    EXPECT_EQ(empty.output, u""_qs);
    EXPECT_EQ(empty.summary,
              u"Sorted 0 lines A→Z (case ignored, numbers in numeric order: 2 before 10)."_qs);
    EXPECT_TRUE(empty.notes.empty());
}

TEST(LineToolsTest, RemovesRepeatedLinesKeepingTheFirst) {
    // Twelve equal lines: the first stays and eleven go, one more than the summary lists, so the
    // case also covers the ellipsis after the tenth number.
    QString eleven = u"x\n"_qs.repeated(12);
    const LineToolCase cases[] = {
        {u"a\nb\na  \n a\nA\n\n\n"_qs, u"a\nb\n a\nA\n\n\n"_qs,
         u"Removed 1 repeated line (line 3), keeping each first occurrence in order."_qs},
        // Canonically equivalent lines are the same line.
        {u"\u00E9\ne\u0301"_qs, u"\u00E9"_qs,
         u"Removed 1 repeated line (line 2), keeping each first occurrence in order."_qs},
        {eleven, u"x\n"_qs,
         u"Removed 11 repeated lines (lines 2, 3, 4, 5, 6, 7, 8, 9, 10, 11…), keeping each first "
         u"occurrence in order."_qs},
        {u"a\nb"_qs, u"a\nb"_qs, u"No duplicate lines: every line is different."_qs},
        {u""_qs, u""_qs, u"No duplicate lines: every line is different."_qs},
    };
    for (const LineToolCase& c : cases) {
        const auto result = LineTools::uniqueLines(c.input);
        EXPECT_EQ(result.output, c.output) << c.input.toStdString();
        EXPECT_EQ(result.summary, c.summary) << c.input.toStdString();
        EXPECT_EQ(result.notes, std::vector<QString>{u"Lines must match exactly (apart from "
                                                     u"spaces at the end); blank lines are "
                                                     u"kept."_qs});
    }
}

TEST(LineToolsTest, GroupsLinesByExactKey) {
    const LineToolCase cases[] = {
        {u"apple\npear\napple  \n\nApple"_qs,
         u"2 × apple — lines 1, 3\n1 × pear — line 2\n1 × Apple — line 5"_qs,
         u"Grouped 3 distinct lines. 1 line is repeated. The key is exact (trailing spaces "
         u"ignored)."_qs},
        {u"a\n\nb\na\nb\n"_qs, u"2 × a — lines 1, 4\n2 × b — lines 3, 5"_qs,
         u"Grouped 2 distinct lines. 2 lines are repeated. The key is exact (trailing spaces "
         u"ignored)."_qs},
        {u"a\n a"_qs, u"1 × a — line 1\n1 ×  a — line 2"_qs,
         u"Grouped 2 distinct lines; none are repeated. The key is exact (trailing spaces "
         u"ignored)."_qs},
        {u""_qs, u""_qs, u"No non-blank lines to group."_qs},
        {u"  \n\t\n"_qs, u""_qs, u"No non-blank lines to group."_qs},
    };
    for (const LineToolCase& c : cases) {
        const auto result = LineTools::duplicateLines(c.input, AssistConverter::LineKey::exact);
        EXPECT_EQ(result.output, c.output) << c.input.toStdString();
        EXPECT_EQ(result.summary, c.summary) << c.input.toStdString();
        // Expected for each case, including those whose output is empty.
        EXPECT_EQ(result.notes, std::vector<QString>{u"Blank lines are left out. Spaces and tabs "
                                                     u"at the end of a line are ignored; spaces at "
                                                     u"the start count. The default key is "
                                                     u"exact."_qs});
    }
}

}  // namespace
}  // namespace tarnix::assist
