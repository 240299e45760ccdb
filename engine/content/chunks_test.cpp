/*
 * Checks the cut, the folding and the snippets at their limits, with inputs built by repeating a
 * short unit so that the expected lengths can be worked out by hand. The tests of the cut compare
 * chunk lengths in bytes, which equal characters only for ASCII input.
 */
#include "content/chunks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnix::content {
namespace {

// Lengths are byte differences, so use this with ASCII text only.
std::vector<std::size_t> chunkChars(const std::string& f) {
    std::vector<std::size_t> out;
    for (const Chunk& c : cutChunks(f)) out.push_back(c.end - c.start);
    return out;
}

std::string repeat(std::string_view unit, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += unit;
    return s;
}

TEST(Chunks, CutsAtLateWhiteSpaceOrAfterFourHundredCharacters) {
    std::string spaceAt100 = repeat("a", 1000);
    spaceAt100[100] = ' ';
    // The first chunk ends before the space, the second starts at 351 and runs to 751, and 249
    // characters are left.
    std::string spaceAt350 = repeat("a", 1000);
    spaceAt350[350] = ' ';
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::size_t> lengths;
    } cases[] = {
        {"no white space", repeat("a", 1000), {400, 400, 200}},
        // A space before index 280 is no break: the chunk runs 400 characters.
        {"space at 100", spaceAt100, {400, 400, 200}},
        {"space at 350", spaceAt350, {350, 400, 249}},
        {"leading and trailing blanks", "  \t\nword  \r\n", {4}},
        {"blank", " \t\r\n ", {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chunkChars(c.text), c.lengths);
    }
}

TEST(Chunks, AtMostEightChunksFromTheFirst8192Bytes) {
    // 20 paragraphs of 300 characters: each paragraph ends a chunk at its
    // line feed (index 300 >= 280), eight of them.
    std::string text;
    // The text has 6000 bytes and eight chunks use up about 2400, so the chunk limit ends the cut,
    // not the end of the text.
    for (int i = 0; i < 20; ++i) text += repeat("b", 299) + "\n";
    const auto chunks = cutChunks(text);
    ASSERT_EQ(chunks.size(), kMaxFileChunks);
    for (const Chunk& c : chunks) EXPECT_EQ(c.end - c.start, 299u);

    // ASCII folds byte for byte, so the folded size shows the input limit directly.
    auto folded = embeddingText(repeat("x", 9000));
    ASSERT_TRUE(folded);
    EXPECT_EQ(folded->size(), kEmbedBytes);
}

TEST(Chunks, CharactersCountNotBytes) {
    const std::string twoByte = repeat("\xC3\xA9", 500);  // é
    const auto chunks = cutChunks(twoByte);
    ASSERT_EQ(chunks.size(), 2u);
    // 400 characters of two bytes each; the other 100 make the 200 bytes below.
    EXPECT_EQ(chunks[0].end - chunks[0].start, 800u);
    EXPECT_EQ(chunks[1].end - chunks[1].start, 200u);
}

TEST(Chunks, EmbeddingTextIsFolded) {
    // The literal is split because a hex escape takes every hex digit that follows, and E is one.
    // The two-byte sharp s folds to "ss".
    auto f = embeddingText(
        "Hello STRA\xC3\x9F"
        "E");
    ASSERT_TRUE(f);
    EXPECT_EQ(*f, "hello strasse");
}

TEST(Snippet, CollapsesWhiteSpaceWithinTwoHundredUnitsAndEightHundredBytes) {
    std::string words;
    for (int i = 0; i < 200; ++i) words += "x \t";
    // The 100th letter brings the snippet to 199 units, and a space with another letter no longer
    // fits.
    const std::string expectWords = [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += i ? " x" : "x";
        return s;
    }();
    // The two-byte case stops at 200 units with 400 bytes; the four-byte case reaches 200 units
    // and 800 bytes together.
    struct Case {
        const char* name;
        std::string chunk;
        std::string snippet;
    } cases[] = {
        {"one-letter words", words, expectWords},  // 100 letters + 99 spaces
        {"two-byte characters", repeat("\xC3\xA9", 400), repeat("\xC3\xA9", 200)},
        {"four-byte characters", repeat("\xF0\x9F\x98\x80", 400), repeat("\xF0\x9F\x98\x80", 200)},
        {"runs and ends", "\n  alpha \t\r\n beta  \n", "alpha beta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(snippetOf(c.chunk), c.snippet);
    }
}

}  // namespace
}  // namespace tarnix::content
