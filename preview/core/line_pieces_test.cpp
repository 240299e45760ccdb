/*
 * Breaks sample texts into pieces and checks that nothing is lost: removing the inserted line
 * feeds restores the source, and positions survive the trip to the shown text and back. Piece
 * length and break placement are checked as well.
 */
#include "preview/core/line_pieces.h"

#include <gtest/gtest.h>

namespace tarnix::preview {
namespace {

TEST(LinePieces, LongLinesAreShownInBoundedPiecesThatMapBack) {
    const qsizetype n = LinePieces::kPieceLength;
    // With pieces of 1000, a line of 2500 gives 1000, 1000 and 500, so two breaks. The accented
    // line has 2001 units and an accent at 1000, so its first piece ends at 999.
    struct Case {
        const char* name;
        QString source;
        std::size_t breaks;
    } cases[] = {
        {"short lines stay whole", QStringLiteral("one\ntwo\n"), 0},
        {"a line of exactly the piece length", QString(n, u'a') + QLatin1Char('\n'), 0},
        {"one long line without spaces", QString(2 * n + n / 2, u'a'), 2},
        {"a long line among short ones",
         QStringLiteral("first\n") + QString(n + 1, u'b') + QStringLiteral("\nlast\n"), 1},
        {"words break after a space", QStringLiteral("word ").repeated(n), 4},
        {"combining accents stay with their letter",
         QStringLiteral("x") + QStringLiteral("e\u0301").repeated(n), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LinePieces pieces(c.source);
        EXPECT_EQ(pieces.breaks().size(), c.breaks);
        EXPECT_EQ(pieces.isBroken(), c.breaks > 0);
        QString rejoined = pieces.shown();
        // Removed from the back, so the earlier positions stay valid.
        for (auto it = pieces.breaks().rbegin(); it != pieces.breaks().rend(); ++it)
            rejoined.remove(*it, 1);
        EXPECT_EQ(rejoined, c.source);
        EXPECT_EQ(pieces.sourceBetween(0, pieces.shown().size()), c.source);
        // The end position is included, as a cursor can stand there.
        for (qsizetype p = 0; p <= c.source.size(); ++p) {
            ASSERT_EQ(pieces.toSource(pieces.toShown(p)), p) << p;
            if (p < c.source.size()) {
                ASSERT_EQ(pieces.shown()[pieces.toShown(p)], c.source[p]);
            }
        }
        for (qsizetype brk : pieces.breaks()) {
            // Without an earlier line feed the search gives -1, so the piece starts at 0.
            const qsizetype start = pieces.shown().lastIndexOf(QLatin1Char('\n'), brk - 1) + 1;
            EXPECT_LE(brk - start, n);
            EXPECT_TRUE(pieces.continuesLine(brk + 1));
            EXPECT_NE(pieces.shown()[brk - 1].unicode(), u'e');  // never before its accent
        }
        EXPECT_FALSE(pieces.continuesLine(0));
    }
    const LinePieces words(QStringLiteral("word ").repeated(n));
    ASSERT_FALSE(words.breaks().empty());
    EXPECT_EQ(words.shown()[words.breaks().front() - 1], QLatin1Char(' '));
}

}  // namespace
}  // namespace tarnix::preview
