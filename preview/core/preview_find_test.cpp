/*
 * Checks the search and the line functions of PreviewFind against literal offsets and texts,
 * counted in UTF-16 units. The search tests compare matchRanges with matchCount, and the line
 * tests cover mixed breaks and positions at or past the ends of the text.
 */
#include "preview/core/preview_find.h"

#include <gtest/gtest.h>

namespace tarnix::preview {
namespace {

TEST(PreviewFind, LiteralCaseInsensitiveDiacriticSensitive) {
    struct Case {
        QString text, needle;
        std::vector<TextRange> expected;
    } cases[] = {
        {"a.c abc a.c", ".", {{1, 1}, {9, 1}}},
        {"f(x) fx", "(x)", {{1, 3}}},
        {"Hello hello", "HELLO", {{0, 5}, {6, 5}}},
        {"aaaa", "aa", {{0, 2}, {2, 2}}},
        {"café cafe", "cafe", {{5, 4}}},
        {"Café CAFÉ", "café", {{0, 4}, {5, 4}}},
        {"😀x😀", "x", {{2, 1}}},  // UTF-16 units
        {"anything", "", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PreviewFind::matchRanges(c.text, c.needle), c.expected) << c.needle.toStdString();
        // The count must agree with the list of ranges for the same input, including the empty
        // needle that finds nothing.
        EXPECT_EQ(PreviewFind::matchCount(c.text, c.needle), c.expected.size());
    }
}

TEST(PreviewFind, StopsAtTheCapOverLongText) {
    // The repeated phrase is 14 units long and holds one match, so 5000 copies hold more matches
    // than the cap allows.
    const QString text = QStringLiteral("needle in hay ").repeated(5000);
    const auto ranges = PreviewFind::matchRanges(text, QStringLiteral("NEEDLE"));
    // A fatal check, because back() below needs a list that is not empty.
    ASSERT_EQ(ranges.size(), PreviewFind::maximumMatches);
    // The last range kept is number 1999 counting from 0, at 1999 × 14 = 27986, which shows that
    // the cap keeps the leftmost matches.
    EXPECT_EQ(ranges.back().location, qsizetype(1999 * 14));
    EXPECT_EQ(PreviewFind::matchCount(text, QStringLiteral("needle")), 2000u);
    // A term near the end of a 200,000-character text is found.
    const QString big = QString(200000 - 3, QLatin1Char('z')) + QStringLiteral("end");
    EXPECT_EQ(PreviewFind::matchRanges(big, QStringLiteral("END")),
              (std::vector<TextRange>{{199997, 3}}));
}

TEST(PreviewFind, SnippetTakesWholeLinesAroundAPosition) {
    QString text;
    for (int i = 1; i <= 20; ++i) text += QStringLiteral("line %1\n").arg(i);
    auto lines = [](int from, int to) {
        QString s;
        for (int i = from; i <= to; ++i) s += QStringLiteral("line %1\n").arg(i);
        return s;
    };
    const qsizetype line10 = text.indexOf(QStringLiteral("line 10"));
    EXPECT_EQ(PreviewFind::snippet(line10 + 2, text, 3), lines(7, 13));
    EXPECT_EQ(PreviewFind::snippet(0, text, 3), lines(1, 4));
    EXPECT_EQ(PreviewFind::snippet(line10, text, 0), lines(10, 10));
    EXPECT_EQ(PreviewFind::snippet(text.size() + 50, text, 1), lines(19, 20));
    EXPECT_EQ(PreviewFind::snippet(3, QString(), 3), QString());
    // Position 4 is the CR that ends the "b" line, so one line is added on each side with its CR
    // LF whole.
    EXPECT_EQ(PreviewFind::snippet(4, QStringLiteral("a\r\nb\r\nc\r\nd"), 1),
              QStringLiteral("a\r\nb\r\nc\r\n"));
}

TEST(PreviewFind, LineStartsFollowEveryKindOfBreak) {
    EXPECT_EQ(PreviewFind::lineStarts(QString()), (std::vector<qsizetype>{0}));
    EXPECT_EQ(PreviewFind::lineStarts(QStringLiteral("a\n")), (std::vector<qsizetype>{0}));
    // CR LF counts as one break, so "b" starts at 3; the lone CR at 4 and the LF at 6 start lines
    // at 5 and 7.
    EXPECT_EQ(PreviewFind::lineStarts(QStringLiteral("a\r\nb\rc\nd")),
              (std::vector<qsizetype>{0, 3, 5, 7}));
    EXPECT_EQ(PreviewFind::lineStarts(QStringLiteral("a\u2028b\u0085c")),
              (std::vector<qsizetype>{0, 2, 4}));
}

}  // namespace
}  // namespace tarnix::preview
