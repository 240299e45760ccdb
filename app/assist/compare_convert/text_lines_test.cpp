/*
 * Checks the line table, the lookups in it, and the labels and passages made from it against
 * values worked out by hand. Expected lines and page spans come from two small builders, and most
 * tests loop over a list of cases. The lookup and passage tests first cut a real text and then
 * work on that table, so an error in cutting shows up there as well. Offsets are UTF-16 units,
 * which makes each text's exact length part of the expectation.
 */
#include "assist/compare_convert/text_lines.h"
#include "assist/compare_convert/test_print.h"

#include <gtest/gtest.h>

namespace tarnix::assist {
namespace {

using Lines = std::vector<AssistTextLine>;

AssistTextLine line(qsizetype location, qsizetype length, int number,
                    std::optional<int> page = std::nullopt) {
    return {{location, length}, number, page};
}

AssistPageSpan page(int number, qsizetype location, qsizetype length) {
    AssistPageSpan p;
    p.number = number;
    p.range = {location, length};
    return p;
}

// Each expected line is start, length and number. The starts show how much a terminator took up:
// after "a\r\n" the next line begins at 3, after a single CR at 2.
TEST(TextLinesTest, Terminators) {
    const struct {
        const char* name;
        QString text;
        Lines lines;
    } cases[] = {
        {"empty", u""_qs, {}},
        {"no terminator", u"abc"_qs, {line(0, 3, 1)}},
        {"CR LF is one terminator", u"a\r\nb"_qs, {line(0, 1, 1), line(3, 1, 2)}},
        {"lone CR, then LF CR",
         u"a\rb\n\rc"_qs,
         {line(0, 1, 1), line(2, 1, 2), line(4, 0, 3), line(5, 1, 4)}},
        {"terminator at the end adds no line", u"ab\n"_qs, {line(0, 2, 1)}},
        {"two in a row make an empty line",
         u"a\n\nb"_qs,
         {line(0, 1, 1), line(2, 0, 2), line(3, 1, 3)}},
        {"a single LF is one empty line", u"\n"_qs, {line(0, 0, 1)}},
        {"U+2028, U+0085, U+2029",
         u"a\u2028b\u0085c\u2029d"_qs,
         {line(0, 1, 1), line(2, 1, 2), line(4, 1, 3), line(6, 1, 4)}},
        {"vertical tab and form feed are no terminators", u"a\u000Bb\u000Cc"_qs, {line(0, 5, 1)}},
    };
    for (const auto& c : cases) EXPECT_EQ(AssistTextLines::lines(c.text), c.lines) << c.name;
}

TEST(TextLinesTest, PageSpans) {
    // Lines start at 0, 8, 11, 12 and 19, with lengths 7, 2, 0, 6 and 1; the cases below rely on
    // these offsets.
    const QString twenty = u"0123456\n89\n\n  2345\n7"_qs;
    // The length decides which spans survive: page(2, 12, 8) ends at 20 and is kept, page(2, 12,
    // 9) ends at 21 and is dropped.
    ASSERT_EQ(twenty.size(), 20);
    const struct {
        const char* name;
        std::vector<AssistPageSpan> pages;
        Lines lines;
    } cases[] = {
        // Units 10 and 11 lie between the pages and belong to no line.
        {"two pages with a gap",
         {page(1, 0, 10), page(2, 12, 8)},
         {line(0, 7, 1, 1), line(8, 2, 2, 1), line(12, 6, 1, 2), line(19, 1, 2, 2)}},
        {"a page past the end is dropped",
         {page(1, 0, 10), page(2, 12, 9)},
         {line(0, 7, 1, 1), line(8, 2, 2, 1)}},
        {"every page dropped: no lines", {page(1, 0, 21)}, {}},
        {"an empty page has no line", {page(1, 0, 0), page(2, 8, 2)}, {line(8, 2, 1, 2)}},
        // A page that starts inside a line starts a line there; one that ends
        // inside a line cuts it.
        {"pages cut lines", {page(4, 3, 6)}, {line(3, 4, 1, 4), line(8, 1, 2, 4)}},
        {"no pages: the whole text",
         {},
         {line(0, 7, 1), line(8, 2, 2), line(11, 0, 3), line(12, 6, 4), line(19, 1, 5)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AssistTextLines::lines(twenty, c.pages), c.lines) << c.name;
        // Both overloads must give the same table. Twenty units lie far below the first poll mark,
        // so the callback is not asked here.
        EXPECT_EQ(AssistTextLines::lines(twenty, c.pages, [] { return false; }), c.lines) << c.name;
    }
}

TEST(TextLinesTest, ALongTableStopsOnACancel) {
    // Each round adds 16 units, so the text ends at exactly 200,000 and the second page below just
    // fits.
    QString text;
    while (text.size() < 200'000) text += u"a line of text\r\n"_qs;
    // The pages meet at 100,000, which is a multiple of 16, so neither cuts a line and no unit is
    // left out.
    const std::vector<AssistPageSpan> pages{page(1, 0, 100'000), page(2, 100'000, 100'000)};
    for (const auto& spans : {std::vector<AssistPageSpan>{}, pages}) {
        EXPECT_EQ(AssistTextLines::lines(text, spans, [] { return false; }),
                  AssistTextLines::lines(text, spans));
        // Answered true only after the first stretch: the cut stops midway.
        int polls = 0;
        EXPECT_FALSE(AssistTextLines::lines(text, spans, [&] { return ++polls > 1; }));
        // Questions fall at the line starts 65,536 and 131,072, and the second one stops the cut.
        // With pages that is inside page 2, and the finished lines of page 1 are not returned
        // either.
        EXPECT_EQ(polls, 2);
    }
}

TEST(TextLinesTest, IndexOfAPosition) {
    const QString text = u"0123456\n89\n\n  2345\n7"_qs;
    // The table has starts 0, 8, 12 and 19, at indices 0 to 3.
    const Lines lines = AssistTextLines::lines(text, std::vector{page(1, 0, 10), page(2, 12, 8)});
    const std::pair<qsizetype, std::size_t> cases[] = {
        {-5, 0}, {0, 0},  {6, 0},   {7, 0},  // 7: inside the terminator
        {8, 1},  {10, 1}, {11, 1},           // 10, 11: between the pages
        {12, 2}, {19, 3}, {500, 3},          // past the end: the last line
    };
    for (const auto& [position, expected] : cases)
        EXPECT_EQ(AssistTextLines::index(position, lines), expected) << position;
    // With one line the search loop does not run, so a position past that line's end still gives
    // index 0.
    EXPECT_EQ(AssistTextLines::index(3, Lines{line(0, 1, 1)}), 0u);
    EXPECT_EQ(AssistTextLines::index(0, Lines{}), std::nullopt);

    // The lines of a range: its start and its last unit; an empty range
    // gives the line of its position.
    EXPECT_EQ(AssistTextLines::linesOf({2, 8}, lines), (std::pair<std::size_t, std::size_t>{0, 1}));
    // The last unit is 11, in the gap between the pages, which counts towards the line before it.
    EXPECT_EQ(AssistTextLines::linesOf({8, 4}, lines), (std::pair<std::size_t, std::size_t>{1, 1}));
    // An empty range at a line's start gives that line, not the one before it.
    EXPECT_EQ(AssistTextLines::linesOf({12, 0}, lines),
              (std::pair<std::size_t, std::size_t>{2, 2}));
    // An empty table gives no pair, even for a range that has units.
    EXPECT_EQ(AssistTextLines::linesOf({0, 3}, Lines{}), std::nullopt);
}

// A label reads only numbers and pages, so the ranges are left at zero. In the case without a
// first page, the last line's page 3 does not appear in the label.
TEST(TextLinesTest, Labels) {
    const struct {
        AssistTextLine first, last;
        const char16_t* label;
    } cases[] = {
        {line(0, 0, 7), line(0, 0, 7), u"line 7"},
        {line(0, 0, 7), line(0, 0, 12), u"lines 7–12"},
        {line(0, 0, 7, 3), line(0, 0, 7, 3), u"page 3, line 7"},
        {line(0, 0, 7, 3), line(0, 0, 12, 3), u"page 3, lines 7–12"},
        {line(0, 0, 40, 3), line(0, 0, 2, 4), u"page 3, line 40 to page 4, line 2"},
        {line(0, 0, 7), line(0, 0, 9, 3), u"lines 7–9"},
        {line(0, 0, 1234, 1000), line(0, 0, 1240, 1000), u"page 1000, lines 1234–1240"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AssistTextLines::label(c.first, c.last), QString::fromUtf16(c.label));
}

TEST(TextLinesTest, Passages) {
    AssistComparisonInput input;
    input.id = Uuid::random();
    input.title = u"Offer"_qs;
    input.revision = 4;
    input.text = u"alpha\nbeta\n\ngamma\ndelta"_qs;
    // Page 3 ends after "beta" and page 4 starts at "gamma", so the line feeds at 10 and 11 belong
    // to neither page.
    input.pages = std::vector{page(3, 0, 10), page(4, 12, 11)};
    const Lines lines = AssistTextLines::lines(input.text, *input.pages);
    // `passage` uses its indices unchecked, so the test must stop here if the table is shorter.
    ASSERT_EQ(lines.size(), 4u);

    // Across two pages: numbered by the first line alone, text to the end of
    // the last line.
    AssistPassage expected;
    expected.id = u"C1a"_qs;
    expected.sourceID = input.id;
    expected.sourceTitle = u"Offer"_qs;
    expected.sourceRevision = 4;
    expected.lineStart = 2;
    expected.lineEnd = 2;
    // From the start of "beta" at 6 to the end of "delta" at 23, with both line feeds between the
    // pages included.
    expected.range = {6, 17};
    expected.text = u"beta\n\ngamma\ndelta"_qs;
    expected.page = 3;
    EXPECT_EQ(AssistTextLines::passage(u"C1a"_qs, input, lines, 1, 3), expected);

    // On one page: from the first line's number to the last's.
    expected.id = u"C2b"_qs;
    // Fields not set again carry over: lineEnd stays 2, which is now the number of "delta" on page
    // 4.
    expected.lineStart = 1;
    expected.range = {12, 11};
    expected.text = u"gamma\ndelta"_qs;
    expected.page = 4;
    EXPECT_EQ(AssistTextLines::passage(u"C2b"_qs, input, lines, 2, 3), expected);
}

}  // namespace
}  // namespace tarnix::assist
