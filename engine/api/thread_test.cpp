// Engine threads: the pthread wrapper, and an engine whose maintenance thread
// ticks fast while callers hammer it from several threads (run under TSan).
#include "core/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "api/engine.h"
#include "api/handle.h"
#include "core/test_support.h"

namespace enginetest = tarnix::enginetest;

namespace {

using enginetest::TempDir;

TEST(Thread, RunsWithTheAskedStackAndGuard) {
    std::size_t stack = 0, guard = 0;
    auto t = tarnix::Thread::start("tarnix-test", 1u << 20, 16u << 10, [&] {
        pthread_attr_t a;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &a), 0);
        pthread_attr_getstacksize(&a, &stack);
        pthread_attr_getguardsize(&a, &guard);
        pthread_attr_destroy(&a);
    });
    ASSERT_TRUE(t);
    t->join();
    EXPECT_FALSE(t->joinable());
    EXPECT_GE(stack, 1u << 20);
    EXPECT_LT(stack, 2u << 20);
    EXPECT_EQ(guard, 16u << 10);
}

TEST(Thread, DestructionJoins) {
    std::atomic<bool> done{false};
    {
        auto t = tarnix::Thread::start("tarnix-test", 256u << 10, 16u << 10, [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            done = true;
        });
        ASSERT_TRUE(t);
    }
    EXPECT_TRUE(done);
}

TEST(Thread, AbsurdStackIsRefused) {
    auto t = tarnix::Thread::start("tarnix-test", 1, 0, [] {});
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), tarnix::Error::SystemResources);
}

// Wakes the test whenever something it waits for has happened; the counts
// themselves are atomics read under its lock.
struct Progress {
    std::mutex m;
    std::condition_variable cv;
    void bump() {
        { std::lock_guard lk(m); }  // a waiter is either before its check or in its wait
        cv.notify_all();
    }
    template <class Pred>
    bool waitUntil(Pred done) {
        std::unique_lock lk(m);
        return cv.wait_for(lk, std::chrono::seconds(60), done);  // the cap ends only a broken run
    }
};

// Walks, rescans, reloads, searches and status polls all at once, with the
// maintenance thread ticking every millisecond; then a free in the middle.
// The callers stop once each has run its rounds and the maintenance thread
// has walked, reported and compacted while they ran. A reindex takes a whole
// tick and leaves the engine refreshing until its walk ends, so the callers
// ask for the next one only after a compaction.
TEST(EngineThreads, ConcurrentCallersAndMaintenance) {
    static std::atomic<int> walks{0};
    static std::atomic<int> compactions{0};
    static Progress progress;
    walks = 0;
    compactions = 0;
    tarnix::Seams s = tarnix::defaultSeams();
    s.tick_ms = 1;
    s.walk.runJob = [](tarnix::Engine& e, const tarnix::WalkJob& job) {
        walks++;
        progress.bump();
        {
            std::lock_guard lk(e.searchLock());
            e.pending().touch(1);  // long ago: due at the next tick
        }
        if (!job.path) e.setState(tarnix::State::Ready);
        e.reportStatus();
    };
    s.snapshot.compactNow = [](tarnix::Engine& e, bool) -> tarnix::Status {
        std::lock_guard c(e.compactionLock());
        std::lock_guard lk(e.searchLock());
        e.pending() = {};
        e.counters().compact_count.fetch_add(1, std::memory_order_release);
        compactions++;
        progress.bump();
        return {};
    };

    TempDir tmp;
    std::string root = tmp / "root";
    std::filesystem::create_directories(root);
    std::string supportDir = tmp / "support";
    tarnix::Options o;
    o.roots = {root};
    o.app_support = supportDir;
    o.persistent = true;
    static std::atomic<int> statusCalls{0};
    statusCalls = 0;
    o.status_callback = [](void*, const tarnix_status*) {
        statusCalls++;
        progress.bump();
    };
    auto created = tarnix::Engine::create(o, s);
    ASSERT_TRUE(created);
    tarnix_engine* h = tarnix::handleOf(created->release());

    std::atomic<bool> stop{false};
    // Rounds per caller; each wakes the test once, at kRounds.
    constexpr int kRounds = 50;
    std::array<std::atomic<int>, 4> rounds{};
    const auto ran = [&](std::size_t caller) {
        if (++rounds[caller] == kRounds) progress.bump();
    };
    std::vector<std::thread> callers;
    callers.emplace_back([&] {
        while (!stop) {
            tarnix_status st;
            tarnix_engine_status(h, &st);
            ran(0);
        }
    });
    callers.emplace_back([&] {
        while (!stop) {
            tarnix_engine_search(
                h, 1, "q", 1, [](void*, tarnix_err, const tarnix_hits*) {}, nullptr);
            ran(1);
        }
    });
    callers.emplace_back([&] {
        int compactedAtReindex = -1;
        for (int i = 0; !stop; ++i) {
            ran(2);
            if (i % 50 == 0 && compactions.load() != compactedAtReindex) {
                compactedAtReindex = compactions.load();
                tarnix_engine_reindex(h);
            }
            tarnix::Engine* e = tarnix::engineOf(h);
            std::lock_guard lk(e->searchLock());
            (void)e->enqueueRescan(root + "/d" + std::to_string(i % 13));
        }
    });
    callers.emplace_back([&] {
        tarnix_config c{};
        const char* roots[] = {root.c_str()};
        std::string support = tmp / "support";
        c.app_support = support.c_str();
        c.persistent = 1;
        c.roots = roots;
        c.roots_count = 1;
        for (std::uint32_t i = 0; !stop; ++i) {
            c.max_results = i % 100;
            tarnix_engine_reload_config(h, &c);
            tarnix_engine_set_context(h, i % 2 ? root.c_str() : nullptr);
            ran(3);
        }
    });
    const bool allSeen = progress.waitUntil([&] {
        for (const auto& r : rounds)
            if (r.load() < kRounds) return false;
        return walks.load() > 1 && statusCalls.load() > 0 && compactions.load() > 0;
    });
    const int compactedWhileRunning = compactions.load();
    stop = true;
    for (auto& t : callers) t.join();
    tarnix_engine_free(h);
    EXPECT_TRUE(allSeen);
    EXPECT_GT(walks.load(), 1);
    EXPECT_GT(compactedWhileRunning, 0) << "only the free compacted";
    EXPECT_GT(statusCalls.load(), 0);
}

}  // namespace
