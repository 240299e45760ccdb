#include "core/job_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace tarnix
