/*
 * Feeds RTF written as literals to RtfReader::plainText and compares the text that comes back. One
 * test walks a table of single features and damaged inputs, the other goes past the nesting limit.
 */
#include "assist/reading/rtf_reader.h"

#include <gtest/gtest.h>

namespace tarnix::assist {
namespace {

TEST(RtfReaderTest, PlainCharacters) {
    const struct {
        const char* name;
        QByteArray rtf;
        QString text;
    } cases[] = {
        {"empty document", "{\\rtf1}", u""_qs},
        {"paragraphs, lines and tabs", "{\\rtf1\\ansi Hello\\par World\\line next\\tab end\r\n}",
         u"Hello\nWorld\nnext\tend"_qs},
        {"\\uc1 skips one fallback character", "{\\rtf1\\ansi\\uc1 caf\\u233e au}", u"café au"_qs},
        {"\\uc0 skips none", "{\\rtf1\\uc0 caf\\u233 !}", u"café!"_qs},
        {"\\uc2 skips two \\'hh fallbacks", "{\\rtf1\\uc2 \\u8364\\'80\\'80 EUR}", u"€ EUR"_qs},
        {"negative \\u and a surrogate pair", "{\\rtf1\\uc0 \\u-10179\\u-8704}", u"\U0001F600"_qs},
        {"\\uc is per group", "{\\rtf1{\\uc0 \\u233 x}\\u233 yz}", u"éxéz"_qs},
        {"\\'e9 under cp1252", "{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 \\'93q\\'94}",
         u"café \u201Cq\u201D"_qs},
        {"\\'hh under cp1251", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}", u"При"_qs},
        {"tables of the document left out",
         "{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red0\\green0\\blue0;}"
         "{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}{\\author A}}\\f0 Hello}",
         u"Hello"_qs},
        {"starred destinations left out", "{\\rtf1 a{\\*\\generator Foo;}b{\\*\\unknown secret}c}",
         u"abc"_qs},
        {"a field's result kept", "{\\rtf1{\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt Link}}}",
         u"Link"_qs},
        {"a picture left out", "{\\rtf1 a{\\pict\\pngblip 89504e47}b}", u"ab"_qs},
        {"\\bin data skipped", "{\\rtf1 a\\bin4 {}\\z b}", u"a b"_qs},
        {"\\bin longer than the document", "{\\rtf1 a\\bin999999 xyz}", u"a"_qs},
        {"escaped characters", "{\\rtf1 \\{x\\} \\\\ a\\~b c\\-d}", u"{x} \\ a\u00A0b cd"_qs},
        {"typographic words", "{\\rtf1 \\ldblquote a\\rdblquote \\emdash b}",
         u"\u201Ca\u201D\u2014b"_qs},
        {"unbalanced closing braces", "{\\rtf1 a}}}b", u"ab"_qs},
        {"cut in a control word", "{\\rtf1 a\\", u"a"_qs},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since the rows share one comparison.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RtfReader::plainText(c.rtf), c.text);
    }
    // Input without the "{\rtf" opening gives no value at all, which is not the same as the empty
    // text of "{\rtf1}".
    EXPECT_FALSE(RtfReader::plainText("plain text"));
    EXPECT_FALSE(RtfReader::plainText({}));
}

TEST(RtfReaderTest, NestingIsBounded) {
    // The outer brace adds one to `depth`: nested(250) opens 251 groups, of which 200 are kept and
    // 51 flattened.
    auto nested = [](int depth) {
        return "{\\rtf1 top" + QByteArray(depth, '{') + "deep" + QByteArray(depth, '}') + "}";
    };
    EXPECT_EQ(RtfReader::plainText(nested(10)), u"topdeep"_qs);
    // Deeper groups are read as the deepest kept one: their text stays, and
    // a destination in them is still left out, until its own group ends.
    EXPECT_EQ(RtfReader::plainText(nested(RtfReader::maxDepth + 50)), u"topdeep"_qs);
    // Flattened groups cost only a counter, so this depth needs no more stack entries than the one
    // before.
    EXPECT_EQ(RtfReader::plainText(nested(100'000)), u"topdeep"_qs);
    // With the outer brace 206 groups are open at "b", 6 of them flattened. The star starts a skip
    // in the seventh, which the second brace after "d" ends, so "e" is kept; "fonttbl" does the
    // same for "f". The 205 closing braces leave the outer group open for "h".
    const QByteArray deep(RtfReader::maxDepth + 5, '{');
    const QByteArray closed(RtfReader::maxDepth + 5, '}');
    EXPECT_EQ(RtfReader::plainText("{\\rtf1 a" + deep + "b{\\*\\hidden c{d}}e{\\fonttbl f}g" +
                                   closed + "h}"),
              u"abegh"_qs);
}

}  // namespace
}  // namespace tarnix::assist
