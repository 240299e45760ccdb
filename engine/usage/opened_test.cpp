// The opened list on a host without an engine: recorded opens, the ranking of
// the store's rows, the plain list without a store, marks following renames.
// The store at engine creation and the reindex are tested on a whole engine
// (engine/api/opened_engine_test.cpp).
#include "usage/opened.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "index/path_hash.h"
#include "index/test_rename.h"
#include "usage/fake_host_test_util.h"

namespace frecency = tarnix::frecency;

namespace {

using tarnix::index::Kind;
using Pairs = std::vector<std::pair<std::string, std::uint32_t>>;

constexpr std::int64_t kDayMs = 24 * 3'600'000LL;

class OpenedTest : public ::testing::Test {
  protected:
    void SetUp() override { rootId = host.add(0, "/r", Kind::directory); }

    std::uint32_t add(const std::string& name) {
        std::lock_guard lk(host.searchLock());
        return host.add(rootId, name);
    }
    static std::string abs(const std::string& name) { return "/r/" + name; }
    bool open(const std::string& name) {
        return static_cast<bool>(tarnix::recordOpen(host, abs(name)));
    }
    // The opened list as (path, id) pairs, brought up to date first.
    Pairs list() {
        std::lock_guard lk(host.searchLock());
        tarnix::resolveOpened(host);
        Pairs out;
        for (const tarnix::Opened& o : host.stores.opened()) out.emplace_back(o.path, o.file_id);
        return out;
    }
    bool marked(std::uint32_t id) {
        std::lock_guard lk(host.searchLock());
        tarnix::resolveOpened(host);
        return host.stores.isOpened(id);
    }
    // An in-memory store that reads `clock`.
    void storeWithClock() {
        host.stores.setFrecency(frecency::Store::open(false, "", [this] { return clock; }));
    }
    // What a walk that found `n` more files does to the engine's count.
    void filesIndexed(std::uint32_t n = 1) { host.file_count.fetch_add(n); }
    // Renames record `id` in place to `newName` (same folder), as the event
    // applier does.
    void renameRecord(std::uint32_t id, const std::string& newName) {
        std::lock_guard lk(host.searchLock());
        ASSERT_TRUE(tarnix::index::testing::renameInPlace(host.idx, id, newName));
    }

    tarnix::usagetest::FakeUsageHost host;
    std::uint32_t rootId = 0;
    std::int64_t clock = 1'700'000'000'000;
};

TEST_F(OpenedTest, FrequentOldOpensRankAboveOneFreshOpen) {
    storeWithClock();
    const std::uint32_t often = add("often.txt"), fresh = add("fresh.txt"), tie = add("tie.txt");
    clock -= kDayMs;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(open("often.txt"));
    clock += kDayMs - 10;
    ASSERT_TRUE(open("tie.txt"));
    clock += 10;
    ASSERT_TRUE(open("fresh.txt"));
    // 0.918 for five opens a day ago; tanh(1) for both single opens, the later first.
    EXPECT_EQ(list(),
              (Pairs{{abs("often.txt"), often}, {abs("fresh.txt"), fresh}, {abs("tie.txt"), tie}}));

    const std::uint32_t never = add("never.txt");
    std::lock_guard lk(host.searchLock());
    EXPECT_NEAR(host.stores.frecencyOf(host.idx, fresh), std::tanh(1.0), 1e-6);
    EXPECT_NEAR(host.stores.frecencyOf(host.idx, often), 0.918, 1e-3);
    EXPECT_EQ(host.stores.frecencyOf(host.idx, never), 0.0f);
}

TEST_F(OpenedTest, APathOpenedBeforeItIsIndexedEntersOnceTheWalkFindsIt) {
    host.stores.setFrecency(frecency::Store::open(false, ""));
    ASSERT_TRUE(open("later.txt"));
    EXPECT_TRUE(list().empty());
    const std::uint32_t id = add("later.txt");
    filesIndexed();
    EXPECT_EQ(list(), (Pairs{{abs("later.txt"), id}}));
}

TEST_F(OpenedTest, WithoutAStoreTheListKeepsTheLast30Opens) {
    const std::uint32_t a = add("a"), b = add("b");
    for (const char* p : {"a", "b", "a"}) ASSERT_TRUE(open(p));
    EXPECT_EQ(list(), (Pairs{{abs("a"), a}, {abs("b"), b}}));

    for (int i = 0; i < 31; ++i) ASSERT_TRUE(open("n" + std::to_string(i)));
    const auto got = list();
    ASSERT_EQ(got.size(), 30u);
    EXPECT_EQ(got.front().first, abs("n30"));
    EXPECT_EQ(got.back().first, abs("n1"));
    EXPECT_EQ(got.back().second, 0u);  // never indexed
}

// A record renamed in place keeps its id: its mark follows it to the new name.
TEST_F(OpenedTest, TheMarkFollowsARenamedFile) {
    for (bool store : {true, false}) {
        SCOPED_TRACE(store ? "store" : "no store");
        host.stores.setFrecency(store ? frecency::Store::open(false, "") : nullptr);
        const std::string name = store ? "old-1.txt" : "old-2.txt";
        const std::uint32_t id = add(name);
        ASSERT_TRUE(open(name));
        renameRecord(id, "new-" + name);
        filesIndexed();
        EXPECT_TRUE(marked(id));
    }
}

}  // namespace
