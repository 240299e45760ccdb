#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "search/filter.h"
#include "search/keyed_tree_test_util.h"

namespace tarnix::search {
namespace {

// The glob atoms of one search share a step budget: once it is spent, no
// record passes, the atom is reported and one warning is logged.
TEST(Glob, SearchBudgetStopsTheAtom) {
    testing::KeyedTree t;
    t.root("/data");
    std::vector<std::uint32_t> ids;
    for (const char* path : {"/data/a.log", "/data/b.log", "/data/c.log"})
        ids.push_back(t.add(path));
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
