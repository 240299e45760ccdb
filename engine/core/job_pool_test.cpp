#include "core/job_pool.h"

#include <sched.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "core/thread.h"

namespace tarnix {
namespace {

TEST(JobPool, EveryJobRunsOnceAndTheCallerRunsTheFirst) {
    JobPool pool("tarnix-test", 256 << 10, 16 << 10);
    const auto caller = std::this_thread::get_id();
    // Growing and shrinking counts reuse the threads started before.
    for (const unsigned count : {1u, 4u, 2u, 8u, 3u, 8u, 20u}) {
        std::vector<std::atomic<int>> runs(JobPool::kMaxJobs);
        std::atomic<bool> firstHere{false};
        pool.run(count, [&](unsigned k) {
            runs[k].fetch_add(1);
            if (k == 0) firstHere = std::this_thread::get_id() == caller;
        });
        const unsigned want = std::min(count, JobPool::kMaxJobs);
        for (unsigned k = 0; k < JobPool::kMaxJobs; ++k)
            EXPECT_EQ(runs[k].load(), k < want ? 1 : 0) << "count " << count << ", job " << k;
        EXPECT_TRUE(firstHere);
    }
    pool.run(0, [](unsigned) { ADD_FAILURE() << "no job was asked for"; });
}

TEST(JobPool, RunsFromSeveralThreadsTakeTurns) {
    JobPool pool("tarnix-test", 256 << 10, 16 << 10);
    std::atomic<int> inside{0}, most{0}, total{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c) {
        callers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                pool.run(4, [&](unsigned) {
                    const int now = inside.fetch_add(1) + 1;
                    int seen = most.load();
                    while (now > seen && !most.compare_exchange_weak(seen, now)) {
                    }
                    total.fetch_add(1);
                    inside.fetch_sub(1);
                });
            }
        });
    }
    for (auto& t : callers) t.join();
    EXPECT_EQ(total.load(), 4 * 200 * 4);
    EXPECT_LE(most.load(), 4);  // never two runs' jobs at once
}

// Runs follow each other quickly and threads fall asleep between some of
// them: a thread must never run a job of a run that ended (the run's state
// is gone then) nor miss or repeat one of the next.
TEST(JobPool, EachRunsJobsRunOnceAndNoneAfterTheRunEnds) {
    JobPool pool("tarnix-test", 256 << 10, 16 << 10);
    for (int i = 0; i < 3000; ++i) {
        const unsigned count = 1 + static_cast<unsigned>(i % JobPool::kMaxJobs);
        auto runs = std::make_unique<std::array<std::atomic<int>, JobPool::kMaxJobs>>();
        pool.run(count, [&runs, i](unsigned k) {
            (*runs)[k].fetch_add(1);
            // Uneven jobs: some threads are still busy when others look again.
            if ((k + static_cast<unsigned>(i)) % 3 == 0) std::this_thread::yield();
        });
        for (unsigned k = 0; k < JobPool::kMaxJobs; ++k) {
            ASSERT_EQ((*runs)[k].load(), k < count ? 1 : 0) << "run " << i << ", job " << k;
        }
        runs.reset();  // a late job would now write freed memory
        // Now and then the threads fall asleep between two runs.
        if (i % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A shared run: the bodies take pieces from one counter, so whichever
// threads take part, every piece is done once; the caller is always one of
// them, and no body runs once the run has returned, even on a thread that
// woke too late to take part. Plain runs between shared ones still run
// every job.
TEST(JobPool, SharedRunsDoEveryPieceOnceAndEndBeforeReturning) {
    JobPool pool("tarnix-test", 256 << 10, 16 << 10);
    const auto caller = std::this_thread::get_id();
    constexpr int kPieces = 40;
    for (int i = 0; i < 3000; ++i) {
        const unsigned count = 1 + static_cast<unsigned>(i % JobPool::kMaxJobs);
        struct State {
            std::atomic<int> next{0};
            std::array<std::atomic<int>, kPieces> done{};
            std::array<std::atomic<int>, JobPool::kMaxJobs> bodies{};
            std::atomic<bool> callerTookPart{false};
        };
        auto state = std::make_unique<State>();
        if (i % 7 == 3) {
            pool.run(count, [&state](unsigned k) { state->bodies[k].fetch_add(1); });
            for (unsigned k = 0; k < count; ++k) ASSERT_EQ(state->bodies[k].load(), 1) << i;
            continue;
        }
        pool.share(count, [&](unsigned k) {
            state->bodies[k].fetch_add(1);
            if (k == 0 && std::this_thread::get_id() == caller) state->callerTookPart = true;
            for (int p = state->next.fetch_add(1); p < kPieces; p = state->next.fetch_add(1)) {
                state->done[static_cast<std::size_t>(p)].fetch_add(1);
                if ((p + i) % 5 == 0) std::this_thread::yield();
            }
        });
        ASSERT_TRUE(state->callerTookPart) << "run " << i;
        for (int p = 0; p < kPieces; ++p) {
            ASSERT_EQ(state->done[static_cast<std::size_t>(p)].load(), 1)
                << "run " << i << ", piece " << p;
        }
        for (unsigned k = 0; k < JobPool::kMaxJobs; ++k) {
            ASSERT_LE(state->bodies[k].load(), k < count ? 1 : 0) << "run " << i << ", job " << k;
        }
        state.reset();  // a late body would now write freed memory
        if (i % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Pools are sized from the CPUs the thread may use (as under `taskset`),
// checked on a thread of its own so the test's own mask stays as it was.
TEST(UsableCpus, FollowTheAffinityMask) {
    std::thread([] {
        cpu_set_t all;
        CPU_ZERO(&all);
        ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
        EXPECT_EQ(Thread::usableCpus(), static_cast<unsigned>(CPU_COUNT(&all)));
        std::vector<int> allowed;
        for (int cpu = 0; cpu < CPU_SETSIZE && allowed.size() < 2; ++cpu)
            if (CPU_ISSET(cpu, &all)) allowed.push_back(cpu);
        for (std::size_t n = 1; n <= allowed.size(); ++n) {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (std::size_t k = 0; k < n; ++k) CPU_SET(allowed[k], &some);
            ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
            EXPECT_EQ(Thread::usableCpus(), n);
        }
    }).join();
}

}  // namespace
}  // namespace tarnix
