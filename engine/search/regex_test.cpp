/*
 * Tests the regex dialect through four views: which patterns compile, which subjects a pattern
 * hits, how many steps a run is charged, and whether random patterns agree with std::regex. Most
 * cases are table rows run through a fresh Program and Budget, so no row depends on an earlier
 * one. The budget tests use a fixture that captures log lines, and they compare exact step counts.
 * A matcher change that alters only what a run is charged therefore fails here even when its
 * answers stay right.
 */
#include "search/regex.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "core/test_support.h"

namespace enginetest = tarnix::enginetest;
namespace regex = tarnix::regex;

namespace {

// Compares the returned Status with the program's own status, so the two ways of reporting a
// failure cannot drift apart.
bool compiles(std::string_view pattern) {
    regex::Program p;
    const bool ok = p.compile(pattern).ok();
    EXPECT_EQ(ok, p.ok()) << pattern;
    return ok;
}

// Runs a compiled pattern with a fresh search budget.
bool search(std::string_view pattern, std::string_view subject) {
    regex::Program p;
    EXPECT_TRUE(p.compile(pattern).ok()) << pattern;
    regex::Budget budget;
    const bool hit = p.matches(subject, budget);
    // A capped run also answers false, so without this check a row expecting no match could pass
    // merely because the steps ran out.
    EXPECT_FALSE(p.capped) << pattern;
    return hit;
}

std::string repeat(std::string_view unit, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += unit;
    return s;
}

TEST(RegexCompile, AcceptsAndRejects) {
    struct Case {
        std::string pattern;
        bool ok;
    };
    // Limits are tested on both sides: 256 and 257 bytes, 16 and 17 classes, a count of 64 and 65.
    // For the program size, 191 plain bytes and three repetitions of 64 give 383 instructions, and
    // the final match makes 384; one more byte is refused. Seventeen equal escapes fail too, so
    // equal classes do not share a slot. In the nested count the inner unit of 64 is allowed, but
    // 64 copies of it would need 4,096 instructions.
    const std::vector<Case> cases = {
        {"(a|b)*c", true},
        {"(?:ab)+", true},
        {"a|", true},
        {"|", true},
        {"a{2,3}", true},
        {"a{0}", true},
        {"a{0,0}", true},
        {"a{,3}", true},  // no digit after "{": ordinary bytes
        {"a{3", true},    // no closing "}": ordinary bytes
        {"a{2,x}", true},
        {"a{3,}?", true},
        {"a{64}", true},
        {"{", true},
        {"}", true},
        {"]", true},
        {"x{2}{3}", true},  // the second "{" is read as an atom, an ordinary byte
        {"[\\d-]", true},
        {"[]a]", true},
        {"[^]a]", true},
        {"[a-]", true},
        {"[-a]", true},
        {"[\\]\\\\\\-]", true},
        {"[a-\\n]", false},  // range end below its start
        {"[\\n-\\r]", true},
        {"\\x\\.\\\\\\u", true},
        {"(?i)x", true},
        {"(?:)", true},
        {"()", true},
        {"a*?b+?c??", true},
        {"\xc3\xa9+", true},
        {repeat("a", 256), true},
        {repeat("[a]", 16), true},
        {repeat("\\d", 16), true},
        {"", false},
        {repeat("a", 257), false},
        {"(?i)", false},
        {"(?i", false},
        {"(?s)x", false},
        {"a(?i)b", false},
        {"(?", false},
        {"a**", false},
        {"a*??", false},
        {"a{2}*", false},
        {"*a", false},
        {"+", false},
        {"?", false},
        {"a|*", false},
        {")", false},
        {"a)", false},
        {"(a", false},
        {"((a)", false},
        {"()*", false},    // a quantifier after an empty group
        {"a{0}*", false},  // ... or after an atom that was removed
        {"\\1", false},
        {"\\9", false},
        {"\\k", false},
        {"\\p", false},
        {"\\P", false},
        {"\\A", false},
        {"\\G", false},
        {"\\Z", false},
        {"\\z", false},
        {"\\", false},
        {"ab\\", false},
        {"a{65}", false},
        {"a{65", false},  // a count over 64 fails even without "}"
        {"a{1,65}", false},
        {"a{99999999999999999999}", false},
        {"a{3,2}", false},
        {"[abc", false},
        {"[]", false},
        {"[^]", false},
        {"[z-a]", false},
        {"[a-\\d]", false},
        {"[\\", false},
        {repeat("[a]", 17), false},
        {repeat("\\w", 17), false},
        // Unit of 65 instructions under a count; 64 is fine.
        {"(?:" + repeat("a", 65) + "){1}", false},
        {"(?:" + repeat("a", 64) + "){2}", true},
        // 384 instructions including the final match.
        {repeat("a", 191) + "b{64}c{64}d{64}", true},
        {repeat("a", 192) + "b{64}c{64}d{64}", false},
        {"(?:a{64}){64}", false},
        {"((((((((((((((((((((((((((((((((a))))))))))))))))))))))))))))))))", true},
        {repeat("(", 128) + repeat(")", 128), true},
        {repeat("(", 200), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compiles(c.pattern), c.ok) << "pattern: " << c.pattern;
    }
}

TEST(RegexCompile, FailedProgramMatchesNothingAndCostsNothing) {
    regex::Program p;
    // The error shows only at the missing parenthesis, after the "a" was read, so a count of zero
    // proves that a partly built program is dropped.
    EXPECT_EQ(p.compile("(a").error(), tarnix::Error::BadPattern);
    EXPECT_EQ(p.status, regex::kStatusBadPattern);
    EXPECT_EQ(p.inst_count, 0u);
    regex::Budget budget;
    EXPECT_FALSE(p.matches("a", budget));
    EXPECT_EQ(budget.steps, regex::kSearchSteps);

    // A program can be compiled again, and the case flag does not stick.
    ASSERT_TRUE(p.compile("(?i)x").ok());
    EXPECT_TRUE(p.icase);
    ASSERT_TRUE(p.compile("x").ok());
    EXPECT_FALSE(p.icase);
    // A leftover case flag would make this a hit.
    EXPECT_FALSE(p.matches("X", budget));
}

TEST(RegexMatch, Table) {
    struct Case {
        std::string pattern;
        std::string subject;
        bool hit;
    };
    // Patterns are unanchored unless they say otherwise, so "a{0}" hits "zzz" with an empty match.
    // Case folding comes before negation: "(?i)[^a]" must miss "A". A brace group that is no valid
    // count is plain text, which is why "x{2}{3}" needs the subject "xx{3}". Bytes above ASCII are
    // neither digits, spaces nor word bytes.
    const std::vector<Case> cases = {
        {"(?i)invoice", "INVOICE", true},
        {"(?i)invoice", "Invoice 2024", true},
        {"invoice", "INVOICE", false},
        {"(?i)[a-c]+x", "xABCX", true},
        {"(?i)[^a]", "A", false},
        {"(?i)[^a]", "B", true},
        {"(?i)\\W", "A", false},
        {"(?i)\\x", "X", true},
        {"voice", "invoice", true},
        {"^voice", "invoice", false},
        {"^in", "invoice", true},
        {"ce$", "invoice", true},
        {"ce$", "invoices", false},
        {"^$", "", true},
        {"^$", "a", false},
        // A negated bracket class never spans "/", whatever it lists.
        {"^[^x]*$", "src/main.c", false},
        {"^[^x/]*$", "src/main.c", false},
        {"^[^x]*$", "main.c", true},
        {"^.*$", "src/main.c", true},
        {"src.main", "src/main", true},
        {"src\\Wmain", "src/main", true},
        {"src[\\W]main", "src/main", true},
        {"src[^\\w]main", "src/main", false},
        {"^a{2,3}$", "a", false},
        {"^a{2,3}$", "aa", true},
        {"^a{2,3}$", "aaa", true},
        {"^a{2,3}$", "aaaa", false},
        {"^a{2,3}?$", "aaa", true},
        {"^(?:ab){2,}$", "ababab", true},
        {"^(?:ab){2,}$", "ab", false},
        {"^a{0}$", "", true},
        {"a{0}", "zzz", true},
        {"a{,3}", "a{,3}", true},
        {"a{,3}", "aaa", false},
        {"x{2}{3}", "xx{3}", true},
        {"\\d+", "report 2024", true},
        {"\\d+", "report", false},
        {"\\D", "\xc3\xa9", true},
        {"\\D", "123", false},
        {"\\S", "\xff", true},
        {"^[\\d-]+$", "12-34", true},
        {"^[\\d-]+$", "12a", false},
        {"[]]", "a]b", true},
        {"[]]", "ab", false},
        {"[^]]", "]", false},
        {"[\\0]", "0", true},
        {"[\\b]", "b", true},
        {"\\0", std::string("a\0b", 3), true},
        {"a\\tb", "a\tb", true},
        {".", "\n", false},
        {"\\n", "x\n", true},
        {"a.c",
         "a\xff"
         "c",
         true},
        {"\xc3\xa9+$", "caf\xc3\xa9\xa9", true},
        {"\\bfoo\\b", "a foo b", true},
        {"\\bfoo\\b", "afoob", false},
        {"\\Bfoo", "afoo", true},
        {"\\Bfoo", "foo", false},
        {"foo\\b", "foo", true},
        {"a|", "zzz", true},
        {"(a|b)*c", "ababc", true},
        {"^(a|b)*c$", "abxc", false},
        {"^(?:cat|dog)s?$", "dogs", true},
        {"^(?:cat|dog)s?$", "cow", false},
        // Loops around something that can match empty still find matches.
        {"(a*)*b", "b", true},
        {"(a*)*b", "aaab", true},
        {"^(a*)*$", "aab", false},
        {"(a|)*b", "aab", true},
        {"^(?:a?)+$", "", true},
        {"^(?:a*)+?b", "aab", true},
        {"^(?:\\b)*x", "x", true},
        {"^(?:$)*x", "x", true},
        {"^(?:a|b?)*?c$", "abbac", true},
        // Lazy and greedy forms find the same records.
        {"x(?:a|b)*?y", "xababy", true},
        {"x.+?y", "xy", false},
        {"x.??y", "xzy", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(search(c.pattern, c.subject), c.hit)
            << "pattern: " << c.pattern << "  subject: " << c.subject;
    }
}

TEST(RegexMatch, LoopsLongerThanTheBacktrackStack) {
    // A greedy loop remembers one way out per byte; past 256 the oldest are
    // given up, and the loop can still leave at the end.
    const std::string run(1000, 'a');
    // The loop runs over all 1,000 bytes and then needs only its newest way out, so losing the
    // oldest ones does no harm.
    EXPECT_TRUE(search("^a*$", run));
    EXPECT_TRUE(search("^a*x", run + "x"));
    // A lazy loop tries to leave before it takes another byte, so the alternatives are used up as
    // it goes instead of piling up.
    EXPECT_TRUE(search("^a+?$", run));
    std::string path;
    while (path.size() < 600) path += "/deep";
    // The path is 120 times "/deep", 600 bytes. The greedy part first runs to the end and must
    // then back up four bytes for ".txt", well within the newest 256 alternatives.
    EXPECT_TRUE(search("^/deep/.*\\.txt$", path + "/notes.txt"));
    EXPECT_FALSE(search("^/deep/.*\\.txt$", path + "/notes.md"));
    // Here the loop repeats a five-byte group, 120 rounds in all, and leaves when "/notes" fails
    // on its second byte.
    EXPECT_TRUE(search("^(?:/deep)*/notes", path + "/notes.md"));
}

// ---------------------------------------------------------------- step budget

class RegexBudget : public ::testing::Test {
  protected:
    // The test framework builds a new fixture for each test, so the lines counted belong to that
    // test alone.
    enginetest::LogCapture got;
};

// Exponential backtracking: every way of splitting the run of a's fails at "b".
const std::string kBlowUp = "(a+)+b";
// A run of 40 can be split into non-empty pieces in 2^39 ways, far beyond the 40,000 steps of one
// record.
const std::string kLongName = std::string(40, 'a');

TEST_F(RegexBudget, CatastrophicPatternIsCappedPerRecord) {
    regex::Program p;
    ASSERT_TRUE(p.compile(kBlowUp).ok());
    regex::Budget budget;
    EXPECT_FALSE(p.matches(kLongName, budget));
    EXPECT_TRUE(p.capped);
    // A capped run takes exactly its allowance, without the extra step that a completed run pays.
    EXPECT_EQ(budget.steps, regex::kSearchSteps - regex::kRecordSteps);

    // A record that matches pays its steps plus one.
    regex::Program q;
    ASSERT_TRUE(q.compile("b").ok());
    regex::Budget fresh;
    EXPECT_TRUE(q.matches("ab", fresh));
    EXPECT_FALSE(q.capped);
    // start 0, byte (fails), new start 1, byte, match.
    EXPECT_EQ(fresh.steps, regex::kSearchSteps - 6);
}

TEST_F(RegexBudget, SpentSearchBudgetFailsEveryLaterRecordWithOneWarning) {
    regex::Program blow, plain;
    ASSERT_TRUE(blow.compile(kBlowUp).ok());
    ASSERT_TRUE(plain.compile("a").ok());
    regex::Budget budget;
    std::uint32_t filterError = 0;

    std::size_t records = 0;
    while (budget.steps > 0) {
        EXPECT_FALSE(regex::testRecord(blow, kLongName, budget, kBlowUp, 7, filterError));
        ++records;
        // Ends the loop if testRecord stops charging the budget; 4,000,000 / 40,000 gives 100
        // records.
        ASSERT_LE(records, 100u);
    }
    EXPECT_EQ(records, regex::kSearchSteps / regex::kRecordSteps);
    // The budget is shared: another atom's easy record fails now too, without
    // changing the first filter error or logging again.
    EXPECT_FALSE(regex::testRecord(plain, "a", budget, "a", 30, filterError));
    // The allowance is min(40,000, 0), so even a one-byte pattern counts as capped.
    EXPECT_TRUE(plain.capped);
    // Position 7 is stored as 8, because 0 stands for no error. The later atom at 30 would have
    // stored 31 had it overwritten the first.
    EXPECT_EQ(filterError, 8u);

    ASSERT_EQ(got.lines().size(), 1u);
    EXPECT_EQ(got.lines()[0].first, 1);
    EXPECT_EQ(got.lines()[0].second,
              "re: pattern '(a+)+b' hit the step cap; remaining records are not tested");
}

// Steps as the matcher counts them for a pattern of plain bytes (optionally
// behind "^", optionally "(?i)"): each start position costs one, each
// instruction run one (the failing one included), the final match one.
std::uint64_t literalSteps(std::string_view body, bool anchored, bool icase,
                           std::string_view subject, bool& hit) {
    // The casts matter because tolower is undefined for negative char values other than EOF.
    const auto same = [&](char a, char b) {
        return icase ? std::tolower(static_cast<unsigned char>(a)) ==
                           std::tolower(static_cast<unsigned char>(b))
                     : a == b;
    };
    // For "b" on "ab", the first start costs 2 (start, failed byte) and the second 3 (start, byte,
    // match), so the result is 5. The record's closing extra step is not included; callers add it.
    std::uint64_t steps = 0;
    hit = false;
    // The end of the subject is a start position too, hence <=. A byte instruction run there fails
    // and still costs one.
    for (std::size_t s = 0; s <= subject.size(); ++s) {
        ++steps;  // the start
        if (anchored) {
            ++steps;  // "^"
            // The anchor does not end the search at the first start: every later start is still
            // charged two steps.
            if (s != 0) continue;
        }
        std::size_t k = 0;
        while (k < body.size() && s + k < subject.size() && same(subject[s + k], body[k])) ++k;
        if (k == body.size()) {
            steps += k + 1;  // the bytes and the match
            hit = true;
            return steps;
        }
        // This also covers a subject that ended too early, where the instruction fails for want of
        // a byte.
        steps += k + 1;  // the bytes that matched and the one that failed
    }
    return steps;
}

// A matcher may pass over a hopeless start quickly, but it must charge what running it would have
// cost; otherwise the point where a record is capped would depend on the shortcut.
TEST_F(RegexBudget, StartsThatCannotMatchCostWhatRunningThemCosts) {
    struct Case {
        std::string_view pattern, subject;
    };
    const Case cases[] = {
        {"/src/", "/home/me/projects/src/main.rs"},
        {"/src/", "/home/me/projects/lib/main.rs"},
        {"/src/", ""},
        {"x", "aaaaaaaaaaaaaaaaaaaa"},
        {"a", "a"},
        {"^IMG_", "IMG_0042.jpg"},
        {"^IMG_", "DSC_IMG_0042.jpg"},
        {"^IMG_", ""},
        {"(?i)img", "photos/Holiday IMG 1.JPG"},
        {"(?i)img", "photos/nothing.txt"},
        {"(?i)_1", "A_1"},
        {"(?i)^ab", "AbC"},
    };
    for (const Case& c : cases) {
        std::string_view body = c.pattern;
        const bool icase = body.starts_with("(?i)");
        // The flag has to come off before the anchor: "(?i)^ab" becomes "^ab", then "ab".
        if (icase) body.remove_prefix(4);
        const bool anchored = body.starts_with("^");
        if (anchored) body.remove_prefix(1);
        bool want = false;
        const std::uint64_t steps = literalSteps(body, anchored, icase, c.subject, want);

        regex::Program p;
        ASSERT_TRUE(p.compile(c.pattern).ok()) << c.pattern;
        regex::Budget budget;
        EXPECT_EQ(p.matches(c.subject, budget), want) << c.pattern << " on " << c.subject;
        EXPECT_FALSE(p.capped) << c.pattern;
        // The record pays its steps plus one.
        EXPECT_EQ(regex::kSearchSteps - budget.steps, steps + 1)
            << c.pattern << " on " << c.subject;
    }
}

TEST_F(RegexBudget, StepsRunOutAmongStartsThatCannotMatch) {
    // 20,001 start positions at two steps each pass the record's 40,000.
    const std::string subject(20'000, 'a');
    // "x" would need 40,002 steps here. "^x" would need 40,003, since its first start passes the
    // anchor and then fails on the byte.
    for (const std::string_view pattern : {"x", "^x", "(?i)x"}) {
        regex::Program p;
        ASSERT_TRUE(p.compile(pattern).ok());
        regex::Budget budget;
        EXPECT_FALSE(p.matches(subject, budget)) << pattern;
        EXPECT_TRUE(p.capped) << pattern;
        EXPECT_EQ(budget.steps, regex::kSearchSteps - regex::kRecordSteps) << pattern;
    }
    // One byte shorter fits exactly: 20,000 starts, 40,000 steps, no cap.
    const std::string fits(19'999, 'a');
    regex::Program p;
    ASSERT_TRUE(p.compile("x").ok());
    regex::Budget budget;
    EXPECT_FALSE(p.matches(fits, budget));
    EXPECT_FALSE(p.capped);
    // The completed run pays 40,000 plus one, so it costs one step more than a capped run.
    EXPECT_EQ(budget.steps, regex::kSearchSteps - regex::kRecordSteps - 1);
}

TEST_F(RegexBudget, NoWarningWhileWithinBudget) {
    regex::Program p;
    ASSERT_TRUE(p.compile("a+b").ok());
    regex::Budget budget;
    std::uint32_t filterError = 0;
    for (int i = 0; i < 1000; ++i) {
        // One budget serves all 1,000 records, and their small costs add up without coming near
        // the search limit.
        EXPECT_TRUE(regex::testRecord(p, "xxaab", budget, "a+b", 3, filterError));
    }
    EXPECT_EQ(filterError, 0u);
    EXPECT_TRUE(got.lines().empty());
    EXPECT_TRUE(budget.steps < regex::kSearchSteps);
}

TEST_F(RegexBudget, WarningEscapesControlBytes) {
    regex::Program p;
    const std::string pattern = "(a+)+\nb";
    ASSERT_TRUE(p.compile(pattern).ok());
    regex::Budget budget;
    std::uint32_t filterError = 0;
    // The name has no line feed, so this pattern blows up like kBlowUp and the first record
    // already logs the warning that the checks below read.
    regex::testRecord(p, kLongName, budget, pattern, 0, filterError);
    ASSERT_EQ(got.lines().size(), 1u);
    EXPECT_EQ(got.lines()[0].second.find('\n'), std::string::npos);
    EXPECT_EQ(filterError, 1u);
}

// ---------------------------------------------------------------- differential

// Random patterns from the part of the dialect that ECMAScript reads the same
// way, checked against std::regex on subjects without "/", "\n" or "\r" (the
// bytes where the two differ by design).
class PatternGen {
  public:
    // The seed fixes the engine's output, but the standard leaves uniform_int_distribution's
    // algorithm open, so another standard library may generate other patterns.
    explicit PatternGen(std::uint32_t seed) : rng_(seed) {}

    std::string pattern() { return alternation(0, false); }

    std::string subject() {
        static constexpr std::string_view kAlphabet = "abcab1 _-";
        std::string s(pick(9), ' ');
        // "a" and "b" stand in the alphabet twice, which makes hits more frequent. Lengths run
        // from 0 to 8.
        for (char& c : s) c = kAlphabet[pick(kAlphabet.size())];
        return s;
    }

  private:
    std::size_t pick(std::size_t n) {
        // n must be at least 1, as n - 1 would wrap around for 0.
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
    }

    std::string alternation(int depth, bool nonEmpty) {
        std::string out;
        const std::size_t alts = pick(4) == 0 ? 2 + pick(2) : 1;
        for (std::size_t i = 0; i < alts; ++i) {
            if (i > 0) out += '|';
            std::size_t pieces = pick(4);
            // The compiler refuses a quantifier after an empty group, so a group with a single
            // branch gets at least one piece. With several branches, empty ones may stay.
            if (alts == 1 && nonEmpty && pieces == 0) pieces = 1;
            for (std::size_t k = 0; k < pieces; ++k) out += piece(depth);
        }
        return out;
    }

    std::string piece(int depth) {
        static const std::vector<std::string> kAtoms = {
            "a",     "b",      "c",   "1",   " ",   "-",   ".",   "[ab]",   "[^a]",
            "[a-c]", "[^\\d]", "\\d", "\\w", "\\s", "\\W", "\\D", "[\\w-]", "[_1]"};
        static const std::vector<std::string> kAsserts = {"^", "$", "\\b", "\\B"};
        const std::size_t r = pick(10);
        // Assertions are returned bare because ECMAScript's grammar takes no quantifier after
        // them.
        if (r == 0) return kAsserts[pick(kAsserts.size())];
        std::string atom;
        // Groups nest at most two deep; at depth 2 the draw falls through to a plain atom, which
        // ends the recursion.
        if (r <= 2 && depth < 2) {
            atom = "(?:" + alternation(depth + 1, true) + ")";
        } else {
            atom = kAtoms[pick(kAtoms.size())];
        }
        return atom + quantifier();
    }

    std::string quantifier() {
        std::string q;
        switch (pick(9)) {
            case 0:
                q = "*";
                break;
            case 1:
                q = "+";
                break;
            case 2:
                q = "?";
                break;
            case 3:
                q = "{" + std::to_string(1 + pick(3)) + "}";
                break;
            case 4:
                q = "{" + std::to_string(pick(3)) + ",}";
                break;
            case 5: {
                const std::size_t n = pick(3);
                // The upper count is one or two above the lower, as in {2,3} or {2,4}. It is thus
                // never below the lower one and never 0, which would remove the atom and could
                // leave an empty group under a quantifier.
                q = "{" + std::to_string(n) + "," + std::to_string(n + 1 + pick(2)) + "}";
                break;
            }
            default:
                return q;
        }
        // Reached only with a quantifier in q; after a bare atom the added "?" would mean
        // optional, not lazy.
        if (pick(3) == 0) q += '?';
        return q;
    }

    // Patterns and subjects draw from this one engine, so adding or removing a single draw changes
    // everything generated after it.
    std::mt19937 rng_;
};

TEST(RegexDifferential, AgreesWithEcmaScriptOnSharedSubset) {
    PatternGen gen(20240611);
    std::size_t compared = 0, tooBig = 0, hits = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::string pattern = gen.pattern();
        // The dialect refuses an empty pattern, which would otherwise be counted as too big.
        if (pattern.empty()) continue;
        regex::Program prog;
        if (!prog.compile(pattern).ok()) {
            // Only the size limits may refuse a generated pattern.
            ++tooBig;
            continue;
        }
        const std::regex oracle(pattern, std::regex::ECMAScript);
        for (int k = 0; k < 8; ++k) {
            const std::string subject = gen.subject();
            regex::Budget budget;
            const bool ours = prog.matches(subject, budget);
            if (prog.capped) {
                // Running out of steps is no answer to compare. The flag is cleared so that the
                // next subject is judged by its own run.
                prog.capped = false;
                continue;
            }
            // A search rather than a full match, because matches() also looks for the pattern
            // anywhere in the subject.
            const bool theirs = std::regex_search(subject, oracle);
            ASSERT_EQ(ours, theirs) << "pattern: " << pattern << "  subject: '" << subject << "'";
            ++compared;
            hits += ours;
        }
    }
    std::printf("compared %zu (%zu matched), refused %zu\n", compared, hits, tooBig);
    // About 3 in 16 patterns come out empty (one branch, no pieces), which leaves some 3,250
    // patterns with 8 subjects each, about 26,000 comparisons.
    EXPECT_GT(compared, 25000u);
    EXPECT_GT(hits, compared / 5);
    // Hits must lie between one fifth and four fifths, so the agreement cannot rest on nearly
    // every answer being the same.
    EXPECT_LT(hits, compared - compared / 5);
    EXPECT_LT(tooBig, 40u);
}

}  // namespace
