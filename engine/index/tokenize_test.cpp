/*
 * Checks how names are split into tokens and how the acronym keys are formed from the tokens'
 * initials. Tables of fixed cases pin down the splitting rules and the key values. A randomized
 * test then compares emitAcronymKeys() with a plain version built on TokenIter, and the last test
 * covers the 32-token limit.
 */
#include "index/tokenize.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tokenize = tarnix::tokenize;

namespace {

// Runs the iterator to its end and copies each slice into a string, so the result does not depend
// on the text staying alive.
std::vector<std::string> tokens(std::string_view text) {
    std::vector<std::string> out;
    tokenize::TokenIter it(text);
    while (auto t = it.next()) out.emplace_back(*t);
    return out;
}

TEST(Tokenize, Splits) {
    using V = std::vector<std::string>;
    struct Case {
        const char* in;
        V want;
    };
    // In "HTMLParser" the P starts a token because a lower-case letter follows it. In "iOS" the O
    // splits after the lower-case i, but the S has nothing after it and stays with the O.
    const Case cases[] = {
        {"fooBar", {"foo", "Bar"}},
        {"HTMLParser", {"HTML", "Parser"}},
        {"file2", {"file", "2"}},
        {"2nd", {"2", "nd"}},
        {"iOS", {"i", "OS"}},
        {"ABC", {"ABC"}},
        {"x264", {"x", "264"}},
        {"Über", {"Über"}},
        {"ÜBER", {"Ü", "BER"}},    // an upper-case letter after a high byte splits
        {"AÜ", {"AÜ"}},            // high bytes follow upper-case letters
        {"fooÄbar", {"fooÄbar"}},  // and join lower-case letters on both sides
        {"ä2ö", {"ä", "2", "ö"}},
        {"MyReport_q2.PDF", {"My", "Report", "q", "2", "PDF"}},
        {"AbC", {"Ab", "C"}},
        {"a--b  c", {"a", "b", "c"}},
        {"  lead and trail  ", {"lead", "and", "trail"}},
        {"", {}},
        {"...", {}},
        {"\xFF\xFE", {"\xFF\xFE"}},  // invalid UTF-8 still forms tokens
    };
    for (const Case& c : cases) EXPECT_EQ(tokens(c.in), c.want) << c.in;
}

TEST(Tokenize, AcronymKeys) {
    using V = std::vector<std::uint32_t>;
    struct Case {
        std::string in;
        V want;
    };
    // Five tokens give four keys. The initials of the first name are m, r, q, 2, p, so its first
    // key joins 0x6D and 0x72 into 0x01006D72.
    const Case cases[] = {
        {"MyReport_q2.PDF", {0x01006D72, 0x01007271, 0x01007132, 0x01003270}},
        {"readme", {}},
        {"a_b", {0x01006162}},
        {"Über alles", {0x0100C361}},  // a high initial is kept as it is
        {"", {}},
    };
    for (const Case& c : cases) {
        V got;
        ASSERT_TRUE(tokenize::emitAcronymKeys(got, c.in).ok());
        EXPECT_EQ(got, c.want) << c.in;
    }
}

// The acronym keys are found without walking tokens: they must be the keys
// of the tokens' initials all the same.
TEST(Tokenize, AcronymKeysAreThoseOfTheTokens) {
    // Joined at random, these put letters, digits, separators and high bytes next to each other in
    // many orders. The lone "\xC3" also makes invalid UTF-8.
    const std::vector<std::string> pieces = {"a",        "Z",    "Q",    "7",  "_",  " ",
                                             "\xC3\xA9", "\xC3", "HTML", "x2", "Ab", "b"};
    // A fixed seed, so a failing name comes up again on the next run.
    std::mt19937 rng(3);
    std::vector<std::string> names = {"HTMLParser", "iOS", "ÜBER", "AbC", "x264", "ä2ö", "A"};
    for (int i = 0; i < 3000; ++i) {
        std::string name;
        // The length is drawn once, from 0 to 39 pieces, so names can be empty or pass the
        // 32-token limit.
        for (std::uint32_t n = rng() % 40; n-- > 0;) name += pieces[rng() % pieces.size()];
        names.push_back(std::move(name));
    }
    for (const std::string& name : names) {
        std::vector<std::uint32_t> want;
        unsigned char prev = 0;
        std::size_t count = 0;
        for (const std::string& t : tokens(name)) {
            if (count == tokenize::kMaxAcronymTokens) break;
            auto initial = static_cast<unsigned char>(t.front());
            if (initial >= 'A' && initial <= 'Z') initial += 32;
            // The first token has no predecessor and adds no key; it only sets prev.
            if (count++ > 0) want.push_back(tokenize::acronymKey(prev, initial));
            prev = initial;
        }
        std::vector<std::uint32_t> got;
        ASSERT_TRUE(tokenize::emitAcronymKeys(got, name).ok());
        // The name may hold invalid UTF-8, so it is printed in escaped form.
        EXPECT_EQ(got, want) << ::testing::PrintToString(name);
    }
}

TEST(Tokenize, AcronymKeysUseTheFirst32Tokens) {
    std::string name;
    // Forty one-letter tokens, with the alphabet starting over at the 27th.
    for (int i = 0; i < 40; ++i) name += std::string(1, static_cast<char>('a' + i % 26)) + "_";
    std::vector<std::uint32_t> got{7};  // keys are appended after what the list holds
    ASSERT_TRUE(tokenize::emitAcronymKeys(got, name).ok());
    // The 7 already there plus 31 keys from 32 tokens.
    ASSERT_EQ(got.size(), 32u);
    EXPECT_EQ(got[0], 7u);
    EXPECT_EQ(got[1], tokenize::acronymKey('a', 'b'));
    // Tokens 31 and 32 have i = 30 and 31, and 30 % 26 = 4 gives 'e'.
    EXPECT_EQ(got[31], tokenize::acronymKey('e', 'f'));  // tokens 31 and 32
}

}  // namespace
