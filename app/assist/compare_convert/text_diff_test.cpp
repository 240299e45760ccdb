#include "assist/compare_convert/text_diff.h"

#include <algorithm>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace tarnix::assist {

// Shown by GoogleTest when a comparison fails.
void PrintTo(const TextDiff::Run& r, std::ostream* os) {
    static const char* const ops[] = {"equal", "del", "insert"};
    *os << ops[int(r.op)] << " (" << r.a.lo << ".." << r.a.hi << ", " << r.b.lo << ".." << r.b.hi
        << ")";
}
void PrintTo(const TextDiff::Region& r, std::ostream* os) {
    *os << "region (" << r.a.lo << ".." << r.a.hi << ", " << r.b.lo << ".." << r.b.hi << ")";
}

namespace {

using Op = TextDiff::Op;
using Ids = std::vector<TextDiff::Id>;

constexpr std::int64_t kLimit = 60'000'000;

TextDiff::Run run(Op op, TextDiff::Index a0, TextDiff::Index a1, TextDiff::Index b0,
                  TextDiff::Index b1) {
    return {op, {a0, a1}, {b0, b1}};
}

const std::function<bool()> kNever = [] { return false; };

// Applies the runs to `a` and checks they form a valid edit script of `b`:
// every index of both sequences covered once, in order, equal runs matching.
::testing::AssertionResult appliesTo(const std::vector<TextDiff::Run>& runs, const Ids& a,
                                     const Ids& b) {
    Ids built;
    TextDiff::Index ai = 0, bi = 0;
    for (const TextDiff::Run& r : runs) {
        if (r.a.lo != ai || r.b.lo != bi)
            return ::testing::AssertionFailure() << "run does not continue at " << ai << "," << bi;
        switch (r.op) {
            case Op::equal:
                if (r.a.size() != r.b.size()) return ::testing::AssertionFailure() << "uneven";
                for (auto k = 0; k < r.a.size(); ++k) {
                    if (a[r.a.lo + k] != b[r.b.lo + k])
                        return ::testing::AssertionFailure() << "equal run differs";
                    built.push_back(a[r.a.lo + k]);
                }
                break;
            case Op::del:
                if (!r.b.empty()) return ::testing::AssertionFailure() << "del with b";
                break;
            case Op::insert:
                if (!r.a.empty()) return ::testing::AssertionFailure() << "insert with a";
                built.insert(built.end(), b.begin() + r.b.lo, b.begin() + r.b.hi);
                break;
        }
        ai = r.a.hi;
        bi = r.b.hi;
    }
    if (ai != TextDiff::Index(a.size()) || bi != TextDiff::Index(b.size()))
        return ::testing::AssertionFailure() << "runs end at " << ai << "," << bi;
    if (built != b) return ::testing::AssertionFailure() << "applied runs do not give b";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult tidy(const std::vector<TextDiff::Run>& runs) {
    for (std::size_t k = 0; k < runs.size(); ++k) {
        if (runs[k].a.empty() && runs[k].b.empty())
            return ::testing::AssertionFailure() << "empty run " << k;
        if (k == 0) continue;
        if (runs[k - 1].op == runs[k].op)
            return ::testing::AssertionFailure() << "two runs of one op at " << k;
        if (runs[k - 1].op == Op::insert && runs[k].op == Op::del)
            return ::testing::AssertionFailure() << "insert before delete at " << k;
    }
    return ::testing::AssertionSuccess();
}

// The fewest deleted plus inserted elements, n + m − 2·LCS, by the plain
// quadratic table: an oracle independent of the bisection.
TextDiff::Index minimalEdits(const Ids& a, const Ids& b) {
    std::vector<int> prev(b.size() + 1, 0), cur(b.size() + 1, 0);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j)
            cur[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
        std::swap(prev, cur);
    }
    return TextDiff::Index(a.size() + b.size()) - 2 * prev[b.size()];
}

TextDiff::Index edits(const std::vector<TextDiff::Run>& runs) {
    TextDiff::Index total = 0;
    for (const TextDiff::Run& r : runs)
        if (r.op != Op::equal) total += r.a.size() + r.b.size();
    return total;
}

TEST(TextDiffTest, EdgeCases) {
    struct Case {
        const char* name;
        Ids a, b;
        std::int64_t limit;
        std::vector<TextDiff::Run> runs;
        std::vector<TextDiff::Region> regions;
    };
    const Case cases[] = {
        {"both empty", {}, {}, kLimit, {}, {}},
        {"empty first", {}, {1, 2, 3}, kLimit, {run(Op::insert, 0, 0, 0, 3)}, {}},
        {"empty second", {1, 2, 3}, {}, kLimit, {run(Op::del, 0, 3, 0, 0)}, {}},
        {"identical", {4, 5, 6}, {4, 5, 6}, kLimit, {run(Op::equal, 0, 3, 0, 3)}, {}},
        {"nothing in common, not reported",
         {1, 2},
         {3, 4},
         kLimit,
         {run(Op::del, 0, 2, 0, 0), run(Op::insert, 2, 2, 0, 2)},
         {}},
        {"one replaced",
         {1, 2, 3},
         {1, 4, 3},
         kLimit,
         {run(Op::equal, 0, 1, 0, 1), run(Op::del, 1, 2, 1, 1), run(Op::insert, 2, 2, 1, 2),
          run(Op::equal, 2, 3, 2, 3)},
         {}},
        {"inserted in the middle",
         {1, 2, 3},
         {1, 2, 9, 3},
         kLimit,
         {run(Op::equal, 0, 2, 0, 2), run(Op::insert, 2, 2, 2, 3), run(Op::equal, 2, 3, 3, 4)},
         {}},
        // The middle [2, 3, 4] against [3, 4, 5] needs d = 1 with work 2 + 2 steps
        // of the snake: a limit of 2 gives it up, with prefix and suffix kept.
        {"given up on the limit",
         {1, 2, 3, 4, 9},
         {1, 3, 4, 5, 9},
         2,
         {run(Op::equal, 0, 1, 0, 1), run(Op::del, 1, 4, 1, 1), run(Op::insert, 4, 4, 1, 4),
          run(Op::equal, 4, 5, 4, 5)},
         {{{1, 4}, {1, 4}}}},
        // Six times this limit does not fit in 64 bits: the total never stops.
        {"largest limit",
         {1, 2, 3},
         {1, 4, 3},
         std::numeric_limits<std::int64_t>::max(),
         {run(Op::equal, 0, 1, 0, 1), run(Op::del, 1, 2, 1, 1), run(Op::insert, 2, 2, 1, 2),
          run(Op::equal, 2, 3, 2, 3)},
         {}},
        {"same middle within the limit",
         {1, 2, 3, 4, 9},
         {1, 3, 4, 5, 9},
         kLimit,
         {run(Op::equal, 0, 1, 0, 1), run(Op::del, 1, 2, 1, 1), run(Op::equal, 2, 4, 1, 3),
          run(Op::insert, 4, 4, 3, 4), run(Op::equal, 4, 5, 4, 5)},
         {}},
    };
    for (const Case& c : cases) {
        const auto result = TextDiff::diff(c.a, c.b, c.limit, kNever);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->runs, c.runs) << c.name;
        EXPECT_EQ(result->regions, c.regions) << c.name;
    }
}

TEST(TextDiffTest, MergeTidiesRawRuns) {
    struct Case {
        const char* name;
        std::vector<TextDiff::Run> raw, merged;
    };
    const Case cases[] = {
        {"insert then delete becomes delete then insert",
         {run(Op::equal, 0, 1, 0, 1), run(Op::insert, 1, 1, 1, 3), run(Op::del, 1, 2, 3, 3)},
         {run(Op::equal, 0, 1, 0, 1), run(Op::del, 1, 2, 1, 1), run(Op::insert, 2, 2, 1, 3)}},
        {"empty runs dropped, continuing runs joined",
         {run(Op::equal, 0, 0, 0, 0), run(Op::equal, 0, 2, 0, 2), run(Op::equal, 2, 3, 2, 3),
          run(Op::insert, 3, 3, 3, 3), run(Op::del, 3, 4, 3, 3)},
         {run(Op::equal, 0, 3, 0, 3), run(Op::del, 3, 4, 3, 3)}},
        {"the swap joins with the delete before it",
         {run(Op::del, 0, 1, 0, 0), run(Op::insert, 1, 1, 0, 1), run(Op::del, 1, 2, 1, 1)},
         {run(Op::del, 0, 2, 0, 0), run(Op::insert, 2, 2, 0, 1)}},
        // One exchange pass alone would leave delete, insert, delete, insert.
        {"alternating changes become one delete and one insert",
         {run(Op::insert, 0, 0, 0, 1), run(Op::del, 0, 1, 1, 1), run(Op::insert, 1, 1, 1, 2),
          run(Op::del, 1, 2, 2, 2), run(Op::equal, 2, 3, 2, 3)},
         {run(Op::del, 0, 2, 0, 0), run(Op::insert, 2, 2, 0, 2), run(Op::equal, 2, 3, 2, 3)}},
    };
    for (const Case& c : cases) EXPECT_EQ(TextDiff::merge(c.raw), c.merged) << c.name;
}

// Random pairs: independent ones and edits of one another, over small and
// large alphabets (so both repeated and unique elements, with and without
// anchors).
TEST(TextDiffTest, RandomPairsGiveValidMinimalScripts) {
    std::mt19937_64 rng(104);
    auto below = [&](std::uint64_t n) { return n == 0 ? 0 : rng() % n; };
    for (int round = 0; round < 400; ++round) {
        const std::uint64_t alphabet = 2 + below(49);
        const std::size_t n = below(below(2) ? 1001 : 2001);
        Ids a(n);
        for (auto& x : a) x = TextDiff::Id(below(alphabet));
        Ids b;
        if (below(3) == 0) {
            b.resize(below(2001 - n));
            for (auto& x : b) x = TextDiff::Id(below(alphabet));
        } else {
            const std::uint64_t rate = 1 + below(30);  // edits per 100 elements
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint64_t roll = below(100);
                if (roll < rate / 3) continue;  // dropped
                if (roll < 2 * rate / 3) b.push_back(TextDiff::Id(below(alphabet)));
                if (roll < rate) b.push_back(TextDiff::Id(below(alphabet)));
                if (roll >= rate / 3) b.push_back(a[i]);
            }
        }
        const auto result = TextDiff::diff(a, b, kLimit, kNever);
        ASSERT_TRUE(result);
        const std::string at = "round " + std::to_string(round);
        ASSERT_TRUE(appliesTo(result->runs, a, b)) << at;
        ASSERT_TRUE(tidy(result->runs)) << at;
        if (a.size() + b.size() <= 1024 && result->regions.empty()) {
            EXPECT_EQ(edits(result->runs), minimalEdits(a, b)) << at;
        }
    }
}

// Identifiers are any 64-bit values: the smallest and largest, negative ones
// and the small numbers right after the lengths of the inputs.
TEST(TextDiffTest, IdentifiersAnywhereInTheirRange) {
    constexpr TextDiff::Id kMin = std::numeric_limits<TextDiff::Id>::min();
    constexpr TextDiff::Id kMax = std::numeric_limits<TextDiff::Id>::max();
    const TextDiff::Id values[] = {kMin, kMin + 1, -2, -1, 0, 1, 2, 3, 4, 5, kMax - 1, kMax};
    std::mt19937_64 rng(105);
    for (int round = 0; round < 300; ++round) {
        const std::size_t alphabet = 1 + rng() % std::size(values);
        Ids a(rng() % 40), b(rng() % 40);
        for (auto& x : a) x = values[rng() % alphabet];
        for (auto& x : b) x = values[rng() % alphabet];
        const auto result = TextDiff::diff(a, b, kLimit, kNever);
        ASSERT_TRUE(result);
        const std::string at = "round " + std::to_string(round);
        ASSERT_TRUE(appliesTo(result->runs, a, b)) << at;
        ASSERT_TRUE(tidy(result->runs)) << at;
        EXPECT_EQ(edits(result->runs), minimalEdits(a, b)) << at;
    }
}

TEST(TextDiffTest, TinyLimitReportsTheUnrelatedRegion) {
    Ids a, b;
    for (int i = 0; i < 40; ++i) a.push_back(i % 7), b.push_back(100 + i % 5);
    a.insert(a.begin(), 500);
    b.insert(b.begin(), 500);
    const auto result = TextDiff::diff(a, b, 10, kNever);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->regions, (std::vector<TextDiff::Region>{{{1, 41}, {1, 41}}}));
    EXPECT_EQ(result->runs,
              (std::vector<TextDiff::Run>{run(Op::equal, 0, 1, 0, 1), run(Op::del, 1, 41, 1, 1),
                                          run(Op::insert, 41, 41, 1, 41)}));
}

TEST(TextDiffTest, CancellationAndItsPolls) {
    // Answering true at the first poll of a bisection: nothing comes back.
    int polls = 0;
    const std::function<bool()> cancel = [&] { return ++polls > 0; };
    EXPECT_FALSE(TextDiff::diff(Ids{1, 2, 3}, Ids{1, 4, 3}, kLimit, cancel));
    EXPECT_EQ(polls, 1);

    // Answering true only at the poll of d = 64: still nothing, however much
    // was already compared (the second sequence shares nothing, so the search
    // runs on to d = 64 without a split).
    Ids a(200), b(200);
    for (int i = 0; i < 200; ++i) a[i] = i, b[i] = 1000 + i;
    polls = 0;
    const std::function<bool()> atSecondPoll = [&] { return ++polls == 2; };
    EXPECT_FALSE(TextDiff::diff(a, b, kLimit, atSecondPoll));
    EXPECT_EQ(polls, 2);

    // Anchors found in a large middle: asked once before their parts are
    // compared (here the parts are plain inserts that never ask).
    Ids big(1200);
    for (int i = 0; i < 1200; ++i) big[i] = i;
    Ids framed = big;
    framed.insert(framed.begin(), -1);
    framed.push_back(-2);
    polls = 0;
    EXPECT_FALSE(TextDiff::diff(big, framed, kLimit, cancel));
    EXPECT_EQ(polls, 1);
    polls = 0;
    EXPECT_TRUE(TextDiff::diff(big, framed, kLimit, [&] { return ++polls > 1; }));
    EXPECT_EQ(polls, 1);

    // Identical inputs, or one empty side, never ask.
    polls = 0;
    EXPECT_TRUE(TextDiff::diff(a, a, kLimit, cancel));
    EXPECT_TRUE(TextDiff::diff(a, Ids{}, kLimit, cancel));
    EXPECT_EQ(polls, 0);
}

TEST(TextDiffTest, LongInputsRunWithoutRecursion) {
    // 500,000 elements, every one unique: the anchors cut the input into as
    // many sub-problems as there are changes.
    const std::size_t n = 500'000;
    Ids a(n), b;
    for (std::size_t i = 0; i < n; ++i) a[i] = TextDiff::Id(i);
    b.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i % 1000 == 7) continue;
        if (i % 1000 == 500) b.push_back(-TextDiff::Id(i));
        b.push_back(a[i]);
    }
    const auto result = TextDiff::diff(a, b, kLimit, kNever);
    ASSERT_TRUE(result);
    EXPECT_TRUE(appliesTo(result->runs, a, b));
    EXPECT_TRUE(result->regions.empty());
    EXPECT_EQ(edits(result->runs), TextDiff::Index(2 * n / 1000));

    // A long repetitive input without anchors: every middle goes through the
    // bisection, a thousand of them on the stack.
    const std::size_t r = 100'000;
    Ids c(r), d(r);
    for (std::size_t i = 0; i < r; ++i) c[i] = i % 3, d[i] = (i % 97 == 0) ? 5 : i % 3;
    const auto repeated = TextDiff::diff(c, d, kLimit, kNever);
    ASSERT_TRUE(repeated);
    EXPECT_TRUE(appliesTo(repeated->runs, c, d));
}

}  // namespace
}  // namespace tarnix::assist
