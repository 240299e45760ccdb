// The watches placed ahead of the walk's listing: each queued folder is
// watched once, before anyone waiting for it goes on, in whatever order the
// workers ask for them.
#include "walk/watch_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "walk/workers.h"

namespace walk = tarnix::walk;

namespace {

using walk::DirTask;
using walk::WatchAhead;

std::vector<std::unique_ptr<DirTask>> tasksNamed(std::initializer_list<std::string> paths) {
    std::vector<std::unique_ptr<DirTask>> out;
    for (const std::string& p : paths) {
        out.push_back(std::make_unique<DirTask>());
        out.back()->path = p;
    }
    return out;
}

// Workers take the newest folders first once many wait: a worker whose list
// the thread has not reached must not wait behind an older list (here one
// whose watch hangs).
TEST(WatchAhead, ANewerListIsWatchedWhileTheThreadIsHeldOnAnOlderOne) {
    std::mutex m;
    std::condition_variable cv;
    bool inOld = false;
    bool releaseOld = false;
    std::vector<std::string> watched;
    WatchAhead wa;
    wa.start(
        [&](std::string_view d) {
            std::unique_lock lk(m);
            watched.emplace_back(d);
            if (d != "/old") return;
            inOld = true;
            cv.notify_all();
            cv.wait(lk, [&] { return releaseOld; });
        },
        nullptr);
    const auto older = tasksNamed({"/old"});
    const auto newer = tasksNamed({"/new/a", "/new/b"});
    const std::uint64_t oldTicket = wa.add(older);
    const std::uint64_t newTicket = wa.add(newer);
    ASSERT_NE(oldTicket, 0u);
    ASSERT_GT(newTicket, oldTicket);
    {
        std::unique_lock lk(m);
        cv.wait(lk, [&] { return inOld; });
    }
    std::atomic<bool> newDone{false};
    std::thread worker([&] {
        wa.wait(newTicket);
        newDone = true;
        std::lock_guard lk(m);
        cv.notify_all();
    });
    bool doneWhileHeld = false;
    {
        // A guard against hanging when the wait does not return by itself.
        std::unique_lock lk(m);
        doneWhileHeld = cv.wait_for(lk, std::chrono::seconds(10), [&] { return newDone.load(); });
        releaseOld = true;
        cv.notify_all();
    }
    worker.join();
    wa.wait(oldTicket);
    wa.stop();
    EXPECT_TRUE(doneWhileHeld);
    EXPECT_EQ(watched, (std::vector<std::string>{"/old", "/new/a", "/new/b"}));
}

// Several workers asking for lists newest first, while the thread takes them
// oldest first: each folder is watched exactly once, and before the wait for
// its list returns.
TEST(WatchAhead, ListsWaitedForInAnyOrderAreEachWatchedOnceBeforeTheWaitReturns) {
    constexpr int kLists = 600;
    constexpr int kWorkers = 4;
    std::mutex m;
    std::map<std::string, int> watchCount;
    WatchAhead wa;
    wa.start(
        [&](std::string_view d) {
            std::lock_guard lk(m);
            ++watchCount[std::string(d)];
        },
        nullptr);
    std::vector<std::vector<std::unique_ptr<DirTask>>> lists;
    std::vector<std::uint64_t> tickets;
    for (int i = 0; i < kLists; ++i) {
        const std::string base = "/d" + std::to_string(i);
        lists.push_back(tasksNamed({base + "/x", base + "/y"}));
        tickets.push_back(wa.add(lists.back()));
    }
    std::atomic<int> next{kLists};
    std::atomic<int> missing{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&] {
            for (int i = --next; i >= 0; i = --next) {
                wa.wait(tickets[static_cast<std::size_t>(i)]);
                std::lock_guard lk(m);
                for (const auto& t : lists[static_cast<std::size_t>(i)])
                    if (watchCount[t->path] != 1) ++missing;
            }
        });
    }
    for (auto& t : workers) t.join();
    wa.stop();
    EXPECT_EQ(missing.load(), 0);
    ASSERT_EQ(watchCount.size(), static_cast<std::size_t>(kLists) * 2);
    for (const auto& [path, n] : watchCount) EXPECT_EQ(n, 1) << path;
}

}  // namespace
