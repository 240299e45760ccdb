#include "assist/reading/pdf_table_extractor.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace tarnix::assist {
namespace {

using Glyph = PDFTableExtractor::Glyph;

// Lines of monospaced glyphs drawn from the top of a page: each character
// 5 points wide on a 6-point advance and `height` high, spaces leave gaps
// (one space keeps a word's cell, three open a new one). A line of text
// "" leaves an empty band; `raise` lifts the glyph at (line, column).
struct Sheet {
    double lineStep = 12;
    double height = 10;
    struct Raise {
        int line, column;
        double by;
    };
    std::vector<Raise> raises;

    std::vector<Glyph> glyphs(const QStringList& lines) const {
        std::vector<Glyph> out;
        double y = 700;
        for (int l = 0; l < lines.size(); ++l, y -= lineStep) {
            for (int c = 0; c < lines[l].size(); ++c) {
                if (lines[l][c] == u' ') continue;
                double lift = 0;
                for (const Raise& r : raises)
                    if (r.line == l && r.column == c) lift = r.by;
                out.push_back({lines[l][c], QRectF(50 + 6 * c, y + lift, 5, height), l + 1});
            }
        }
        return out;
    }
};

QStringList markdowns(const std::vector<PDFTableExtractor::Table>& tables) {
    QStringList out;
    for (const auto& t : tables) out << t.markdown;
    return out;
}

TEST(PDFTableExtractorTest, FindsAlignedGridsOnly) {
    struct Case {
        const char* name;
        Sheet sheet;
        QStringList lines;
        QStringList tables;
    };
    const QString fruit =
        u"rows 1\u20133\n| Name | Qty |\n| --- | --- |\n| Apple | 3 |\n| Pear | 12 |"_qs;
    const std::vector<Case> cases = {
        {"three glyphs", {}, {"a   b", "c"}, {}},
        {"four glyphs in a grid",
         {},
         {"a   b", "c   d"},
         {u"rows 1\u20132\n| a | b |\n| --- | --- |\n| c | d |"_qs}},
        {"one line", {}, {"Name   Qty"}, {}},
        {"aligned lines", {}, {"Name    Qty", "Apple   3", "Pear    12"}, {fruit}},
        {"misaligned second column", {}, {"Name   Qty", "Apple         3"}, {}},
        {"single-cell line between rows", {}, {"Name    Qty", "Note", "Apple   3"}, {}},
        {"raised glyph stays in its line",
         {12, 10, {{1, 8, 3.0}}},
         {"Name    Qty", "Apple   3", "Pear    12"},
         {fruit}},
        {"vertical bar escaped",
         {},
         {"Name    Qty", "a|b     3"},
         {u"rows 1\u20132\n| Name | Qty |\n| --- | --- |\n| a\\|b | 3 |"_qs}},
        {"words run together",
         {},
         {"City       Qty", "New York   5"},
         {u"rows 1\u20132\n| City | Qty |\n| --- | --- |\n| NewYork | 5 |"_qs}},
        {"a row of fewer cells ends the table",
         {},
         {"Name    Qty   Unit", "Apple   3     kg", "Pear    12"},
         {u"rows 1\u20132\n| Name | Qty | Unit |\n| --- | --- | --- |\n| Apple | 3 | kg |"_qs}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(markdowns(PDFTableExtractor::tables(c.sheet.glyphs(c.lines))), c.tables);
    }
}

TEST(PDFTableExtractorTest, EmptyBandsSplitTablesAndFiveAreKept) {
    // A band of three empty lines is taller than 1.25 line heights.
    const auto split = PDFTableExtractor::tables(
        Sheet{}.glyphs({"Name    Qty", "Apple   3", "", "", "", "Pear    12", "Plum    4"}));
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0].rowStart, 1);
    EXPECT_EQ(split[0].rowEnd, 2);
    EXPECT_EQ(split[1].rowStart, 6);
    EXPECT_EQ(split[1].rowEnd, 7);
    EXPECT_EQ(split[1].markdown, u"rows 6\u20137\n| Pear | 12 |\n| --- | --- |\n| Plum | 4 |"_qs);

    QStringList seven;
    for (int g = 1; g <= 7; ++g)
        seven << u"g%1   a"_qs.arg(g) << u"x    b"_qs << ""
              << ""
              << "";
    const auto kept = PDFTableExtractor::tables(Sheet{}.glyphs(seven));
    ASSERT_EQ(kept.size(), 5u);
    for (int t = 0; t < 5; ++t)
        EXPECT_TRUE(kept[t].markdown.contains(u"| g%1 | a |"_qs.arg(t + 1)));
}

TEST(PDFTableExtractorTest, ZeroHeightsMeasureByWidth) {
    // With no height, the median height is the median width (5): lines 5
    // points apart stay one table, 12 points apart are an empty band.
    Sheet close{5, 0, {}};
    EXPECT_EQ(PDFTableExtractor::tables(close.glyphs({"Name    Qty", "Apple   3"})).size(), 1u);
    Sheet apart{12, 0, {}};
    EXPECT_TRUE(PDFTableExtractor::tables(apart.glyphs({"Name    Qty", "Apple   3"})).empty());
    // Glyphs without width or text are no glyphs at all.
    std::vector<Glyph> glyphs = Sheet{}.glyphs({"Name    Qty", "Apple   3"});
    glyphs.push_back({u" "_qs, QRectF(0, 0, 5, 10), 1});
    glyphs.push_back({u"z"_qs, QRectF(90, 700, 0, 10), 1});
    EXPECT_EQ(PDFTableExtractor::tables(glyphs).size(), 1u);
}

}  // namespace
}  // namespace tarnix::assist
