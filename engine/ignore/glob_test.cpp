/*
 * Checks compiled Glob automata against a slow recursive matcher on generated inputs, and against
 * hand-written answers for chosen and very long patterns. The generated test compares
 * Glob::matches with reference, which walks the pattern itself and leaves only the reading of
 * "[...]" to bracketMatches. The table tests go through globMatches, which compiles a new Glob per
 * call and holds the steps counted to Glob::cost, so each of their cases tests the cost bound as
 * well as the answer. The last test recompiles one Glob several times, so the order of its lines
 * matters.
 */
#include "ignore/glob.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "ignore/ignorefile.h"

namespace tarnix::ignorefile {
namespace {

// The dialect read the plain way, trying every split of every star: the
// meaning the automaton must keep. Exponential, so only for short inputs.
bool reference(std::string_view p, std::string_view t) {
    // Everything before pi has matched everything before ti. Plain elements move both on together;
    // only a star recurses, on what is left of each.
    std::size_t pi = 0;
    std::size_t ti = 0;
    while (pi < p.size()) {
        const char c = p[pi];
        if (c == '*') {
            std::size_t j = pi;
            while (j < p.size() && p[j] == '*') ++j;
            if (j - pi == 1) {
                // The star takes the bytes from ti up to k. The split is tried before t[k] is
                // looked at, so the star may stop right before a "/" but never take it: on "x/y"
                // only k = 0 and k = 1 are tried.
                for (std::size_t k = ti;; ++k) {
                    if (reference(p.substr(j), t.substr(k))) return true;
                    if (k == t.size() || t[k] == '/') return false;
                }
            }
            // With nothing after it, a run of two or more stars takes the rest of the text,
            // slashes and all.
            if (j == p.size()) return true;
            if (p[j] == '/') {
                for (std::size_t k = ti;;) {
                    if (reference(p.substr(j + 1), t.substr(k))) return true;
                    const std::size_t slash = t.find('/', k);
                    if (slash == std::string_view::npos) return false;
                    k = slash + 1;
                }
            }
            for (std::size_t k = ti; k <= t.size(); ++k) {
                if (reference(p.substr(j), t.substr(k))) return true;
            }
            return false;
        }
        if (ti >= t.size()) return false;
        if (c == '?' || c == '[') {
            // Tested before the set is read, so neither "[!a]" nor "[/]" can take a "/".
            if (t[ti] == '/') return false;
            if (c == '[') {
                std::size_t end = 0;
                const bool in = bracketMatches(p, pi, static_cast<unsigned char>(t[ti]), end);
                // An end of 0 means the set is never closed, which fails the match instead of
                // reading "[" as a plain byte.
                if (end == 0 || !in) return false;
                pi = end;
            } else {
                ++pi;
            }
            ++ti;
            continue;
        }
        char lit = c;
        // A backslash that ends the pattern has nothing to quote and stands for itself.
        if (c == '\\' && pi + 1 < p.size()) lit = p[++pi];
        if (t[ti] != lit) return false;
        ++pi;
        ++ti;
    }
    return ti == t.size();
}

bool globMatches(std::string_view pattern, std::string_view text) {
    Glob g;
    // EXPECT, since gtest's ASSERT macros need a function returning void. After a failed compile
    // the glob matches nothing, so going on is still well defined.
    EXPECT_TRUE(g.compile(pattern)) << pattern;
    std::uint64_t steps = 0;
    const bool match = g.matches(text, steps);
    EXPECT_LE(steps, g.cost(text.size())) << "pattern '" << pattern << "' text '" << text << "'";
    return match;
}

std::string repeat(std::string_view unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
}

// Every short pattern over the dialect's pieces against every short text, in
// one-word automata and in ones of several words (behind a long run of "?" or
// of fixed bytes, which the automaton enters past): the automaton answers as
// the plain reading does, within its announced cost.
TEST(Glob, AgreesWithThePlainReading) {
    // Joined pieces form further elements: "*" twice is "**", "\" before "*" quotes it, and "[b-"
    // before "[]a]" closes as the set "[b-[]" followed by plain "a]".
    const std::array<std::string_view, 14> pieces = {
        "a", "b", "/", "*", "**", "**/", "?", "[a]", "[!a]", "[^/]", "\\*", "\\", "[b-", "[]a]"};
    std::vector<std::string> patterns{""};
    for (std::size_t len = 0, from = 0; len < 3; ++len) {
        // Fixed before the inner loops append, so each round extends only the patterns of the
        // round before: 1 + 14 + 196 + 2744 = 2955 in all, some of them equal.
        const std::size_t to = patterns.size();
        for (std::size_t i = from; i < to; ++i) {
            for (std::string_view p : pieces) patterns.push_back(patterns[i] + std::string(p));
        }
        from = to;
    }
    const std::array<char, 6> letters = {'a', 'b', '/', '*', '\\', ']'};
    std::vector<std::string> texts{""};
    // The list grows while it is walked. Texts come in order of length, so the first one of three
    // bytes ends the loop, with 1 + 6 + 36 + 216 = 259 texts.
    for (std::size_t i = 0; i < texts.size() && texts[i].size() < 3; ++i) {
        for (char c : letters) texts.push_back(texts[i] + c);
    }
    struct Pad {
        std::string pattern;
        std::string text;
    };
    // Seventy elements need more than 64 states, hence a second word. Each takes exactly one "x",
    // so the padding leaves the answer to that of the bare pattern and text, and reference need
    // only see those.
    const Pad pads[] = {{"", ""},
                        {std::string(70, '?'), std::string(70, 'x')},
                        {std::string(70, 'x'), std::string(70, 'x')}};
    for (const Pad& pad : pads) {
        for (const std::string& p : patterns) {
            Glob g;
            ASSERT_TRUE(g.compile(pad.pattern + p));
            for (const std::string& t : texts) {
                const std::string text = pad.text + t;
                std::uint64_t steps = 0;
                ASSERT_EQ(g.matches(text, steps), reference(p, t))
                    << "pattern '" << p << "' text '" << t << "' pad " << pad.pattern.size();
                ASSERT_LE(steps, g.cost(text.size()));
            }
        }
    }
}

// Plain C strings end at their first zero byte, so patterns or texts holding one cannot go in this
// table.
struct GlobCase {
    const char* pattern;
    const char* text;
    bool match;
};

TEST(Glob, MatchesTheRuleFileDialect) {
    const GlobCase cases[] = {
        {"abc", "abc", true},
        {"abc", "abcd", false},
        {"abc", "ab", false},
        {"abc", "ABC", false},  // case-sensitive
        {"", "", true},
        {"", "a", false},
        {"?", "a", true},
        {"?", "", false},
        {"?", "/", false},
        {"a?c", "a/c", false},
        {"*", "", true},
        {"*", "anything", true},
        {"*", "a/b", false},
        {"*.log", "x.log", true},
        {"*.log", ".log", true},
        {"*.log", "x.lo", false},
        {"*.log", "dir/x.log", false},
        {"a*b*c", "aXbYc", true},
        {"a*/b", "ax/b", true},
        {"a*/b", "ax/y/b", false},
        {"ab*ba", "aba", false},  // fixed head and tail may not overlap
        {"ab*ba", "abba", true},
        {"ab*ab", "ab", false},
        {"**", "a/b/c", true},
        {"a/**", "a/b/c", true},
        {"a/**", "a/", true},
        {"a/**", "a", false},
        {"a***", "a/b", true},
        {"**/b", "b", true},
        {"**/b", "x/b", true},
        {"**/b", "x/y/b", true},
        {"**/b", "/b", true},
        {"**/b", "xb", false},
        {"**/a/b", "a/b", true},
        {"**/a/b", "x/y/a/b", true},
        {"**/a/b", "xa/b", false},
        {"a/**/b", "a/b", true},
        {"a/**/b", "a/x/y/b", true},
        {"a/**/b", "a/xb", false},
        {"a**/b", "a/b", true},
        {"a**/b", "ax/y/b", true},
        {"a**/b", "ab", true},  // "**/" may take nothing, wherever it stands
        {"a**b", "a/x/b", true},
        {"a**b", "ab", true},
        {"[abc]", "b", true},
        {"[abc]", "d", false},
        {"[a-c]", "b", true},
        {"[a-c]", "-", false},
        {"[a-]", "-", true},
        {"[a-]", "b", false},
        {"[!a]", "b", true},
        {"[!a]", "a", false},
        {"[!a]", "/", false},
        {"[^a]", "b", true},
        {"[]]", "]", true},
        {"[]a]", "a", true},
        {"[!]]", "]", false},
        {"[!]]", "x", true},
        {"[\\]]", "]", true},
        {"[a\\-c]", "-", true},
        {"[a\\-c]", "b", false},
        {"[a-\\z]", "m", true},
        {"[a-", "a", false},
        {"[a-", "[a-", false},
        {"[", "[", false},
        {"[]", "]", false},
        {"x[", "x[", false},
        {"*[", "a[", false},
        {"[/]", "/", false},
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"\\?", "?", true},
        {"\\[a]", "[a]", true},
        {"a\\", "a\\", true},
        {"\\", "\\", true},
        {"name\\ ", "name ", true},
        {"#notes", "#notes", true},
        {"\xc3\xa9*", "\xc3\xa9t\xc3\xa9", true},
        {"[\xc3]*", "\xc3\xa9", true},
        {"[\x80-\xff]?", "\xff\x01", true},
        {"[\x80-\xff]?", "\x7f\x01", false},
        {"*\xe9", "caf\xe9", true},
        {"*\xe9", "caf\xc9", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(globMatches(c.pattern, c.text), c.match)
            << "pattern '" << c.pattern << "' text '" << c.text << "'";
    }
    // A zero byte is a byte like any other.
    EXPECT_TRUE(globMatches(std::string_view("a\0*", 3), std::string_view("a\0b", 3)));
    // Were the pattern cut at its zero byte, it would be "a" and match here.
    EXPECT_FALSE(globMatches(std::string_view("a\0*", 3), "a"));
}

// Patterns that make trial-and-error matching explode, or recurse past any
// sane depth, are answered exactly.
TEST(Glob, PathologicalPatternsGetTheTrueAnswer) {
    // Needs at least 120 bytes, none of them "/", as neither "*" nor "?" takes one.
    const std::string starQ = repeat("*?", 120);
    const std::string starA = repeat("*a", 30) + "b";
    const std::string deep = repeat("**/a", 40);
    const std::string stars = repeat("*x", 200);
    struct Case {
        const std::string& pattern;
        std::string text;
        bool match;
    };
    const Case cases[] = {
        {starQ, std::string(119, 'x'), false},
        {starQ, std::string(120, 'x'), true},
        {starQ, std::string(250, 'x'), true},
        {starQ, std::string(60, 'x') + "/" + std::string(60, 'x'), false},
        {starA, std::string(200, 'a'), false},
        {starA, std::string(200, 'a') + "b", true},
        {deep, repeat("a/", 100) + "b", false},
        {deep, repeat("a/", 100) + "a", true},
        {stars, std::string(200, 'x'), true},
        {stars, std::string(199, 'x'), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(globMatches(c.pattern, c.text), c.match)
            << c.pattern.substr(0, 12) << "... on " << c.text.size() << " bytes";
    }
}

TEST(Glob, LongPatternsAndFailedCompiles) {
    Glob g;
    // 4096 elements and the state past the last make 4097 states, one more than 64 words of 64
    // bits hold. One element fewer, below, fills them exactly.
    EXPECT_FALSE(g.compile(std::string(64 * 64, 'a')));  // beyond the state words
    EXPECT_FALSE(g.ok());
    // Tells a failed compile from an empty pattern, which would match the empty text.
    EXPECT_FALSE(g.matches(""));
    EXPECT_TRUE(g.compile(std::string(64 * 64 - 1, 'a')));
    EXPECT_TRUE(g.matches(std::string(64 * 64 - 1, 'a')));
    // A compiled glob is reused: a second compile replaces the first pattern.
    ASSERT_TRUE(g.compile("*.c"));
    EXPECT_TRUE(g.matches("x.c"));
    EXPECT_FALSE(g.matches(std::string(64 * 64 - 1, 'a')));
    // Runs of stars are one state, however long.
    EXPECT_TRUE(g.compile(std::string(100000, '*') + "x"));
    // The text has slashes, so this also shows that the shortened run still reads as "**" and not
    // as "*".
    EXPECT_TRUE(g.matches("a/b/x"));
}

}  // namespace
}  // namespace tarnix::ignorefile
