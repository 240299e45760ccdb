/*
 * Pins down where segments begin and end, in exact UTF-16 offsets, and how passages are numbered
 * from them. The texts are built from runs of a single letter, so that separators, spaces and line
 * breaks occur just where a case puts them and the offsets can be worked out by hand. The tests go
 * from lines and paragraphs through cuts in long lines to kept-apart ranges, pages and finally
 * passages. Lengths sit on both sides of the limits, so a changed constant or comparison shows up
 * as a moved boundary.
 */
#include "assist/sources/passage_segmenter.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnix::assist {
namespace {

using Segment = PassageSegmenter::Segment;

// The part of a segment that the paragraph cases compare; page, table and recognition are checked
// with the pages.
struct Span {
    int lineStart, lineEnd;
    qsizetype location, length;
};

std::vector<Span> spans(const std::vector<Segment>& segments) {
    std::vector<Span> out;
    for (const Segment& s : segments)
        out.push_back({s.lineStart, s.lineEnd, s.range.location, s.range.length});
    return out;
}

// A wrong count ends this helper but not the calling test, so the loop never indexes past the
// shorter list and the remaining cases still run.
void expectSpans(const std::vector<Segment>& segments, const std::vector<Span>& expected,
                 const char* name) {
    const std::vector<Span> got = spans(segments);
    ASSERT_EQ(got.size(), expected.size()) << name;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].lineStart, expected[i].lineStart) << name << " #" << i;
        EXPECT_EQ(got[i].lineEnd, expected[i].lineEnd) << name << " #" << i;
        EXPECT_EQ(got[i].location, expected[i].location) << name << " #" << i;
        EXPECT_EQ(got[i].length, expected[i].length) << name << " #" << i;
    }
}

QString repeated(char16_t c, qsizetype n) {
    return QString(n, QChar(c));
}

// `count` lines of `width` units joined by `separator`.
QString lines(int count, qsizetype width, const QString& separator = u"\n"_qs) {
    // The text is count * width units plus the separators between the lines, with none at the end:
    // lines(5, 99) is 495 + 4 = 499.
    QStringList out;
    for (int i = 0; i < count; ++i) out << repeated(u'a' + i % 26, width);
    return out.join(separator);
}

TEST(PassageSegmenterTest, LinesAndParagraphs) {
    struct Case {
        const char* name;
        QString text;
        std::vector<Span> segments;
    };
    const QString para500 = lines(5, 99);  // 5 lines, 99 + 1 units each: spans 499
    const Case cases[] = {
        {"empty", QString(), {}},
        {"blank lines only", u"  \n\t\n \u00A0 \r\n"_qs, {}},
        {"twenty lines of 100",
         lines(20, 100),
         {{1, 7, 0, 706}, {8, 14, 707, 706}, {15, 20, 1414, 605}}},
        {"every terminator counts",
         u"ab\r\ncd\ref\u2028gh\u2029ij\u0085kl\n\nmn"_qs,
         {{1, 6, 0, 18}, {8, 8, 20, 2}}},
        {"heading of 40 joins the paragraph",
         repeated(u'H', 40) + u"\n\n"_qs + para500,
         {{1, 7, 0, 42 + 499}}},
        {"heading of 159 joins",
         repeated(u'H', 159) + u"\n\n"_qs + para500,
         {{1, 7, 0, 161 + 499}}},
        {"heading of 160 stays alone",
         repeated(u'H', 160) + u"\n\n"_qs + para500,
         {{1, 1, 0, 160}, {3, 7, 162, 499}}},
        {"a two-line paragraph stays alone",
         u"Head\nline\n\n"_qs + para500,
         {{1, 2, 0, 9}, {4, 8, 11, 499}}},
        {"a joined segment takes no further one",
         u"Title\n\nShort\n\nThird"_qs,
         {{1, 3, 0, 12}, {5, 5, 14, 5}}},
        {"no join past 1,200",
         repeated(u'H', 100) + u"\n\n"_qs + repeated(u'b', 1150),
         {{1, 1, 0, 100}, {3, 3, 102, 1150}}},
    };
    for (const Case& c : cases) expectSpans(PassageSegmenter::segment(c.text), c.segments, c.name);
}

TEST(PassageSegmenterTest, LongLinesAreCutAtSentencesSpacesOrGraphemes) {
    struct Case {
        const char* name;
        QString text;
        std::vector<qsizetype>
            pieces;  // lengths; each piece starts after the last and its skipped spaces
        std::vector<qsizetype> starts;
    };
    // Overwrites filler instead of inserting, so the text keeps its length and each position is an
    // offset in the finished text.
    auto withAt = [](qsizetype length, std::vector<std::pair<qsizetype, QString>> inserts) {
        QString text = repeated(u'x', length);
        for (const auto& [at, what] : inserts) text.replace(at, what.size(), what);
        return text;
    };
    const QString zwj = u"\U0001F469\u200D\U0001F4BB"_qs;  // one grapheme of five units
    // In the second case the cut at 1,200 would halve the emoji at 1,199, so it moves back by one.
    // The next window ends at 2,399, inside the joined emoji that starts at 2,396, which leaves
    // 604 units. The question mark ends the first piece at 602; the second piece's window begins
    // at 952 and finds the semicolon at 1,000, so that piece is 400 long.
    const Case cases[] = {
        {"no separators", repeated(u'x', 3000), {1200, 1200, 600}, {0, 1200, 2400}},
        {"a surrogate pair and a joined emoji at the cuts",
         withAt(3000, {{1199, u"\U0001F600"_qs}, {1199 + 1197, zwj}}),
         {1199, 1197, 604},
         {0, 1199, 2396}},
        {"the last full stop in the window",
         withAt(2000, {{500, u". "_qs}, {900, u". "_qs}, {1100, u"; "_qs}}),
         {902, 1098},
         {0, 902}},
        {"a question mark before a semicolon",
         withAt(2000, {{600, u"? "_qs}, {1000, u"; "_qs}}),
         {602, 400, 998},
         {0, 602, 1002}},
        {"an ideographic full stop", withAt(1500, {{700, u"\u3002"_qs}}), {701, 799}, {0, 701}},
        {"an ideographic full stop just past the window is not taken",
         withAt(1500, {{1200, u"\u3002"_qs}}),
         {1200, 300},
         {0, 1200}},
        {"a separator before the window is not taken",
         withAt(2000, {{100, u". "_qs}}),
         {1200, 800},
         {0, 1200}},
        {"the last space", withAt(2000, {{400, u" "_qs}, {800, u"  "_qs}}), {801, 1198}, {0, 802}},
    };
    for (const Case& c : cases) {
        const std::vector<Segment> segments = PassageSegmenter::segment(c.text);
        ASSERT_EQ(segments.size(), c.pieces.size()) << c.name;
        // The lengths need not add up to the text: with spaces at 800 and 801 the first piece ends
        // at 801, the space there is skipped, and the second starts at 802.
        for (std::size_t i = 0; i < segments.size(); ++i) {
            EXPECT_EQ(segments[i].range.location, c.starts[i]) << c.name << " #" << i;
            EXPECT_EQ(segments[i].range.length, c.pieces[i]) << c.name << " #" << i;
            EXPECT_EQ(segments[i].lineStart, 1);
            EXPECT_EQ(segments[i].lineEnd, 1);
        }
    }
}

TEST(PassageSegmenterTest, KeptSeparateRangesAreNeverJoined) {
    // The heading is [0, 7), the blank line leaves a gap of two units, and the body is [9, 161).
    // Left alone, the two join into one segment.
    const QString text = u"Heading\n\n"_qs + lines(3, 50);
    const std::vector<Segment> joined = PassageSegmenter::segment(text);
    ASSERT_EQ(joined.size(), 1u);
    // One range inside the heading, one inside the body and one that fills the gap exactly. Either
    // of the first two must prevent the join; the third meets both segments without sharing a unit
    // with them.
    const TextRange onHeading[] = {{3, 1}};
    const TextRange onBody[] = {{100, 5}};
    const TextRange onTheGap[] = {{7, 2}};
    EXPECT_EQ(PassageSegmenter::segment(text, onHeading).size(), 2u);
    EXPECT_EQ(PassageSegmenter::segment(text, onBody).size(), 2u);
    EXPECT_EQ(PassageSegmenter::segment(text, onTheGap).size(), 1u);  // touches neither segment
}

TEST(PassageSegmenterTest, PagesAreSegmentedApart) {
    // Page 1: a heading and a line, page 2 a table of one 100-unit line, page 3 past the end.
    const QString page1 = u"Heading\n\nBody line"_qs;
    const QString page2 = repeated(u't', 100);
    const QString text = page1 + u"\n"_qs + page2;
    AssistPageSpan first;
    first.number = 1;
    first.range = {0, page1.size()};
    AssistPageSpan second;
    second.number = 2;
    // The line break between the pages belongs to neither, so page 2 starts at 19 and its segment
    // must be reported there, although its lines count from 1 again.
    second.range = {page1.size() + 1, page2.size()};
    // An empty list still marks the page as recognized.
    second.recognizedLines = std::vector<AssistRecognizedLine>{};
    AssistPageSpan beyond;
    beyond.number = 3;
    // Starts inside the text at 117 but would end at 122, past its 119 units, so the page is left
    // out as a whole and not shortened.
    beyond.range = {text.size() - 2, 5};

    struct Case {
        const char* name;
        std::vector<TextRange> tables;
        bool isTable;
    };
    // Table ranges are relative to the page. Both long ones run past its 100 units, and just the
    // part inside counts: from 51 that is 49 units, from 50 it is 50, which is exactly half.
    const Case cases[] = {
        {"no table", {}, false},
        {"49 % in a table", {{51, 60}}, false},
        {"50 % in a table", {{50, 60}}, true},
        {"one unit of a short segment", {{99, 1}}, false},
    };
    for (const Case& c : cases) {
        second.tableRanges = c.tables;
        // The list copies the pages, so it has to be built after the tables of this case are set.
        const std::vector<Segment> segments =
            PassageSegmenter::segment(text, std::optional(std::vector{first, second, beyond}));
        ASSERT_EQ(segments.size(), 2u) << c.name;
        EXPECT_EQ(segments[0], (Segment{1, 3, {0, page1.size()}, 1, false, false})) << c.name;
        EXPECT_EQ(segments[1], (Segment{1, 1, {page1.size() + 1, 100}, 2, true, c.isTable}))
            << c.name;
    }
    // An empty list of pages means no text at all, in contrast to absent pages below.
    EXPECT_TRUE(
        PassageSegmenter::segment(text, std::optional(std::vector<AssistPageSpan>{})).empty());
    // Without pages the body line and the table line form one chunk, [9, 119), and the heading
    // joins it.
    EXPECT_EQ(PassageSegmenter::segment(text, std::nullopt).size(),
              1u);  // the whole text, page fields empty
}

TEST(PassageSegmenterTest, PassagesAreNumberedOnFromTheCounter) {
    AssistSource source;
    source.id = Uuid::random();
    source.title = u"Notes"_qs;
    source.revision = 3;
    // "One" joins the two lines of 200 after it, and the paragraphs of 300 and 400 are too long to
    // act as headings, which makes three segments out of four paragraphs.
    source.text =
        u"One\n\n"_qs + lines(2, 200) + u"\n\n"_qs + lines(1, 300) + u"\n\n"_qs + lines(1, 400);
    const std::vector<Segment> segments = PassageSegmenter::segment(source.text);
    ASSERT_EQ(segments.size(), 3u);
    int nextID = 4;
    const std::vector<AssistPassage> passages =
        PassageSegmenter::passages(source, segments, nextID);
    EXPECT_EQ(nextID, 7);
    ASSERT_EQ(passages.size(), 3u);
    const char* ids[] = {"P5", "P6", "P7"};
    for (std::size_t i = 0; i < passages.size(); ++i) {
        EXPECT_EQ(passages[i].id, QString::fromLatin1(ids[i]));
        EXPECT_EQ(passages[i].sourceID, source.id);
        EXPECT_EQ(passages[i].sourceTitle, source.title);
        EXPECT_EQ(passages[i].sourceRevision, 3);
        EXPECT_EQ(passages[i].range, segments[i].range);
        EXPECT_EQ(passages[i].text,
                  source.text.mid(segments[i].range.location, segments[i].range.length));
        EXPECT_FALSE(passages[i].recognized);
        EXPECT_FALSE(passages[i].correctedByYou);
    }
    // Without segments the counter stays where it was, so no number is lost.
    EXPECT_TRUE(PassageSegmenter::passages(source, {}, nextID).empty());
    EXPECT_EQ(nextID, 7);

    // The same segments again, now from a source with an image: the mark comes from the source,
    // and the numbers go on from 7 instead of starting over.
    source.image = AssistImage{};
    EXPECT_TRUE(PassageSegmenter::passages(source, segments, nextID).front().recognized);
    EXPECT_EQ(nextID, 10);
}

}  // namespace
}  // namespace tarnix::assist
