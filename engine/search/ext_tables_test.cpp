#include "search/ext_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnix::search {
namespace {

using Entry = NameLengths::Entry;
using Ids = std::vector<std::uint32_t>;
using Lengths = std::vector<std::uint16_t>;

Entry entryOf(std::string_view folded) {
    return Entry{NameLengths::startOf(folded), static_cast<std::uint16_t>(folded.size())};
}

// Names by id (an empty one: no record there), as NameLengths keeps them.
std::vector<Entry> entriesOf(const std::vector<std::string>& names) {
    std::vector<Entry> entries;
    for (const std::string& n : names) entries.push_back(n.empty() ? Entry{} : entryOf(n));
    return entries;
}

TEST(NameStarts, ListEachStartsIdsInOrderWithTheirLengths) {
    // Starts that share their first two bytes ("bu") or all four, names
    // shorter than four bytes, ids with no record among them.
    const std::vector<Entry> entries = entriesOf({
        "",              // 0: no record
        "budget.xlsx",   // 1
        "bus",           // 2
        "budgie",        // 3
        "",              // 4: no record
        "burn",          // 5
        "budget",        // 6
        "bu",            // 7
        "budgets-2024",  // 8
        "abudget",       // 9
    });
    NameStarts starts;
    EXPECT_TRUE(starts.withStart(NameLengths::startOf("budg"), entries).ids.empty());
    ASSERT_TRUE(starts.fill(entries));
    ASSERT_TRUE(starts.built());

    struct Case {
        const char* start;
        Ids ids;
        Lengths lengths;
    };
    const Case cases[] = {
        {"budg", {1, 3, 6, 8}, {11, 6, 6, 12}},
        {"burn", {5}, {4}},
        {"bus", {2}, {3}},  // its start is "bus" and a zero: not "burn" nor "bu"
        {"bu", {7}, {2}},
        {"abud", {9}, {7}},
        {"budx", {}, {}},
        {"zzzz", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        const NameStarts::Run run = starts.withStart(NameLengths::startOf(c.start), entries);
        EXPECT_EQ(Ids(run.ids.begin(), run.ids.end()), c.ids);
        EXPECT_EQ(Lengths(run.lengths.begin(), run.lengths.end()), c.lengths);
    }
    EXPECT_EQ(Ids(starts.absent().begin(), starts.absent().end()), (Ids{0, 4}));
}

TEST(NameStarts, ManyIdsOfOneStartStayAscendingAmongOthersOfItsGroup) {
    // Thousands of names of two starts in one group, interleaved by id.
    std::vector<std::string> names{""};
    for (int i = 0; i < 3000; ++i) names.push_back(i % 3 == 0 ? "repo" + std::to_string(i) : "rem");
    const std::vector<Entry> entries = entriesOf(names);
    NameStarts starts;
    ASSERT_TRUE(starts.fill(entries));
    const NameStarts::Run repo = starts.withStart(NameLengths::startOf("repo"), entries);
    const NameStarts::Run rem = starts.withStart(NameLengths::startOf("rem"), entries);
    ASSERT_EQ(repo.ids.size(), 1000u);
    ASSERT_EQ(rem.ids.size(), 2000u);
    EXPECT_TRUE(std::is_sorted(repo.ids.begin(), repo.ids.end()));
    EXPECT_TRUE(std::is_sorted(rem.ids.begin(), rem.ids.end()));
    for (std::size_t k = 0; k < repo.ids.size(); ++k)
        EXPECT_EQ(repo.lengths[k], names[repo.ids[k]].size());
}

TEST(NameStarts, AStopLeavesItUnbuilt) {
    const std::vector<Entry> entries = entriesOf({"", "a", "b"});
    NameStarts starts;
    EXPECT_EQ(starts.fill(entries, [] { return true; }).error(), tarnix::Error::Unavailable);
    EXPECT_FALSE(starts.built());
    EXPECT_TRUE(starts.withStart(NameLengths::startOf("a"), entries).ids.empty());
}

}  // namespace
}  // namespace tarnix::search
