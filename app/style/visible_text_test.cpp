/*
 * Checks the shown text for a table of inputs through both functions, so the short way and the
 * mapped way must agree, and then checks the position map itself. The table includes text that
 * must come back unchanged, such as right-to-left letters and joiners.
 */
#include "style/visible_text.h"

#include <gtest/gtest.h>

namespace tarnix::panel {
namespace {

TEST(VisibleText, ControlAndDirectionCharactersAreShownNotActedOn) {
    struct Case {
        const char16_t* text;
        const char16_t* shown;
    } cases[] = {
        {u"notes.txt", u"notes.txt"},
        {u"Übersicht 😀 אבג.txt", u"Übersicht 😀 אבג.txt"},  // letters of any direction stay
        {u"photo\u202Egpj.sh", u"photo<U+202E>gpj.sh"},
        {u"rtl \u202Eexe.txt", u"rtl <U+202E>exe.txt"},
        {u"a\u2066b\u2069\u200Ec\u200F\u061C", u"a<U+2066>b<U+2069><U+200E>c<U+200F><U+061C>"},
        {u"\u202A\u202B\u202C\u202D", u"<U+202A><U+202B><U+202C><U+202D>"},
        {u"two\nlines\tand\r\u001B\u007F", u"two\u240Alines\u2409and\u240D\u241B\u2421"},
        {u"c1\u0085\u009B", u"c1<U+0085><U+009B>"},
        {u"line\u2028para\u2029", u"line<U+2028>para<U+2029>"},
        {u"joiners\u200D\u200C stay", u"joiners\u200D\u200C stay"},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(visibleText(text), QString::fromUtf16(c.shown));
        const VisibleText mapped = visibleTextWithPositions(text);
        EXPECT_EQ(mapped.text, QString::fromUtf16(c.shown));
        // Fatal on a mismatch, so that back() below is not called on an empty map.
        ASSERT_EQ(mapped.at.size(), std::size_t(text.size()) + 1);
        EXPECT_EQ(mapped.at.back(), mapped.text.size());
    }
    // Stands outside the table because fromUtf16() without a length stops at the first null
    // character.
    EXPECT_EQ(visibleText(QString(QChar(0))), QString(QChar(0x2400)));
    const VisibleText mapped = visibleTextWithPositions(QString::fromUtf16(u"ab\u202Ecd"));
    // The override at position 2 becomes the eight characters of <U+202E>, so the "c" after it
    // moves from 3 to 10; the last entry, 12, is the end.
    EXPECT_EQ(mapped.at, (std::vector<qsizetype>{0, 1, 2, 10, 11, 12}));
}

}  // namespace
}  // namespace tarnix::panel
