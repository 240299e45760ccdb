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

// A watch that hangs on one folder until released, recording every folder
// it is handed.
class HeldWatch {
  public:
    explicit HeldWatch(std::string held) : held_(std::move(held)) {}

    void start(WatchAhead& wa) {
        wa.start(
            [this](std::string_view d) {
                std::unique_lock lk(m_);
                watched_.emplace_back(d);
                if (d != held_) return;
                inHeld_ = true;
                cv_.notify_all();
                cv_.wait(lk, [&] { return released_; });
            },
            nullptr);
    }

    // Once the thread hangs on the held folder: whether a wait for `ticket`
    // on another thread returns meanwhile (within a guard against hanging
    // when it does not return by itself); then releases the held folder.
    bool waitReturnsWhileHeld(WatchAhead& wa, std::uint64_t ticket) {
        {
            std::unique_lock lk(m_);
            if (!cv_.wait_for(lk, std::chrono::seconds(10), [&] { return inHeld_; })) {
                ADD_FAILURE() << "the thread never came to " << held_;
                released_ = true;
                return false;
            }
        }
        std::atomic<bool> done{false};
        std::thread worker([&] {
            wa.wait(ticket);
            done = true;
            std::lock_guard lk(m_);
            cv_.notify_all();
        });
        bool returned = false;
        {
            std::unique_lock lk(m_);
            returned = cv_.wait_for(lk, std::chrono::seconds(10), [&] { return done.load(); });
            released_ = true;
            cv_.notify_all();
        }
        worker.join();
        return returned;
    }

    // Call once the thread is stopped.
    const std::vector<std::string>& watched() const { return watched_; }

  private:
    const std::string held_;
    std::mutex m_;
    std::condition_variable cv_;
    bool inHeld_ = false;
    bool released_ = false;
    std::vector<std::string> watched_;
};

// Workers take the newest folders first once many wait: a worker whose list
// the thread has not reached must not wait behind an older list (here one
// whose watch hangs).
TEST(WatchAhead, ANewerListIsWatchedWhileTheThreadIsHeldOnAnOlderOne) {
    HeldWatch hold("/old");
    WatchAhead wa;
    hold.start(wa);
    // The thread wakes once several lists wait: the old one and more behind it.
    const auto older = tasksNamed({"/old"});
    std::vector<std::vector<std::unique_ptr<DirTask>>> between;
    for (int i = 0; i < 20; ++i) between.push_back(tasksNamed({"/between/" + std::to_string(i)}));
    const auto newer = tasksNamed({"/new/a", "/new/b"});
    wa.add(older);
    for (const auto& list : between) wa.add(list);
    wa.add(newer);
    const std::uint64_t oldTicket = older[0]->watchTicket;
    const std::uint64_t newTicket = newer[1]->watchTicket;
    ASSERT_EQ(newer[0]->watchTicket, newTicket);
    ASSERT_NE(oldTicket, 0u);
    ASSERT_GT(newTicket, oldTicket);
    EXPECT_TRUE(hold.waitReturnsWhileHeld(wa, newTicket));
    wa.wait(oldTicket);
    for (const auto& list : between) wa.wait(list[0]->watchTicket);
    wa.stop();
    const std::vector<std::string>& watched = hold.watched();
    ASSERT_EQ(watched.size(), 3 + between.size());
    EXPECT_EQ(std::vector<std::string>(watched.begin(), watched.begin() + 3),
              (std::vector<std::string>{"/old", "/new/a", "/new/b"}));
}

// A folder with many subfolders: a worker that comes to one of the last of
// them while the thread is still watching the first must not wait for every
// sibling before it.
TEST(WatchAhead, ALateSubfolderOfAWideFolderIsNotHeldBehindItsFirstSiblings) {
    HeldWatch hold("/wide/0");
    WatchAhead wa;
    hold.start(wa);
    constexpr int kWide = 2000;
    std::vector<std::unique_ptr<DirTask>> wide;
    for (int i = 0; i < kWide; ++i) {
        wide.push_back(std::make_unique<DirTask>());
        wide.back()->path = "/wide/" + std::to_string(i);
    }
    wa.add(wide);
    EXPECT_TRUE(hold.waitReturnsWhileHeld(wa, wide.back()->watchTicket));
    for (const auto& t : wide) wa.wait(t->watchTicket);
    wa.stop();
    std::map<std::string, int> watchCount;
    for (const std::string& d : hold.watched()) ++watchCount[d];
    ASSERT_EQ(watchCount.size(), static_cast<std::size_t>(kWide));
    for (const auto& [path, n] : watchCount) EXPECT_EQ(n, 1) << path;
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
        wa.add(lists.back());
        tickets.push_back(lists.back().back()->watchTicket);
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
