#include "search/glob.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "ignore/ignorefile.h"
#include "search/filter.h"
#include "search/keyed_tree_test_util.h"

namespace tarnix::search {
namespace {

bool globMatches(std::string_view pattern, std::string_view text) {
    Glob g;
    EXPECT_TRUE(g.compile(pattern));
    return g.matches(text);
}

std::string repeat(std::string_view unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
}

// Every short pattern over the dialect's pieces against every short text:
// the automaton answers as the rule-file matcher does where that one is
// within its budget (these are far below it).
TEST(Glob, AgreesWithTheRuleFileMatcher) {
    const std::array<std::string_view, 10> pieces = {"a", "b", "/",   "*",     "**",
                                                     "?", "[a]", "[!a]", "\\*", "[b-"};
    std::vector<std::string> patterns{""};
    for (std::size_t len = 0, from = 0; len < 3; ++len) {
        const std::size_t to = patterns.size();
        for (std::size_t i = from; i < to; ++i) {
            for (std::string_view p : pieces) patterns.push_back(patterns[i] + std::string(p));
        }
        from = to;
    }
    const std::array<char, 4> letters = {'a', 'b', '/', '*'};
    std::vector<std::string> texts{""};
    for (std::size_t i = 0; i < texts.size() && texts[i].size() < 4; ++i) {
        for (char c : letters) texts.push_back(texts[i] + c);
    }
    for (const std::string& p : patterns) {
        Glob g;
        ASSERT_TRUE(g.compile(p));
        for (const std::string& t : texts) {
            std::uint32_t budget = ignorefile::kRuleBudget;
            const bool want = ignorefile::matchGlobBudget(p, t, budget, 0);
            ASSERT_NE(budget, 0u);
            ASSERT_EQ(g.matches(t), want) << "pattern '" << p << "' text '" << t << "'";
        }
    }
}

// Patterns that make trial-and-error matching explode are answered exactly.
TEST(Glob, PathologicalPatternsGetTheTrueAnswer) {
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

TEST(Glob, LongPatternsAndUnclosedSets) {
    Glob g;
    EXPECT_FALSE(g.compile(std::string(64 * 64, 'a')));  // beyond the state words
    EXPECT_FALSE(g.ok());
    EXPECT_FALSE(g.matches(""));
    EXPECT_TRUE(g.compile(std::string(64 * 64 - 1, 'a')));
    EXPECT_TRUE(g.matches(std::string(64 * 64 - 1, 'a')));
    EXPECT_FALSE(globMatches("x[ab", "x[ab"));
    EXPECT_FALSE(globMatches("*[", "a["));
}

// The glob atoms of one search share a step budget: once it is spent, no
// record passes, the atom is reported and one warning is logged.
TEST(Glob, SearchBudgetStopsTheAtom) {
    testing::KeyedTree t;
    t.root("/data");
    std::vector<std::uint32_t> ids;
    for (const char* path : {"/data/a.log", "/data/b.log", "/data/c.log"}) ids.push_back(t.add(path));
    auto q = std::make_unique<query::Query>();
    q->parse("glob:*.log", 0);
    ASSERT_EQ(q->filter_count, 1u);
    FilterCtx ctx(t.index, *q, FilterEnv{});
    ctx.filters_present = true;
    const std::uint64_t perName = ctx.atoms[0].glob.cost(5);
    ctx.glob_steps = 2 * perName;
    EXPECT_TRUE(ctx.passInner(ids[0], *t.index.getRaw(ids[0]), false));
    EXPECT_TRUE(ctx.passInner(ids[1], *t.index.getRaw(ids[1]), false));
    EXPECT_EQ(q->filter_error, 0u);
    EXPECT_FALSE(ctx.passInner(ids[2], *t.index.getRaw(ids[2]), false));
    EXPECT_EQ(q->filter_error, q->filters[0].pos + 1);
}

// Jobs testing side by side take steps from the shared budget in shares:
// together they never pass more records than the budget pays for.
TEST(Glob, JobsSideBySideShareTheBudget) {
    testing::KeyedTree t;
    t.root("/data");
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 12; ++i) ids.push_back(t.add("/data/f" + std::to_string(i % 10) + ".log"));
    auto q = std::make_unique<query::Query>();
    q->parse("glob:*.log", 0);
    FilterCtx ctx(t.index, *q, FilterEnv{});
    ctx.filters_present = true;
    const std::uint64_t perName = ctx.atoms[0].glob.cost(6);
    ctx.glob_steps = 5 * perName;
    std::array<FilterScratch, 3> jobs;
    std::size_t passed = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        passed += ctx.passInner(ids[i], *t.index.getRaw(ids[i]), false, jobs[i % jobs.size()]);
    }
    EXPECT_GE(passed, 1u);
    EXPECT_LE(passed, 5u);
    EXPECT_EQ(q->filter_error, q->filters[0].pos + 1);
}

}  // namespace
}  // namespace tarnix::search
