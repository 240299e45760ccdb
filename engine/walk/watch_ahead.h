// The folders a walk is about to list, handed to the watcher on a thread of
// their own, so that no walk worker waits on inotify or on the watcher's lock.
//
// Order, which is what keeps every change seen: the job thread queues a
// folder's task here before it puts the task in the workers' queue, and a
// worker that takes the task waits for its ticket before opening the folder.
// Every folder is therefore watched before its entries are read: a change
// made after the read is reported by the watch, one made before it is in the
// listing. A folder's task is made only once its parent was listed, hence
// watched, so parents are always watched before their children, whatever
// order the queued folders are watched in. The thread takes the queue in
// order and keeps a bounded lead over the workers: watches placed far ahead
// would only make the watcher's table hold every waiting folder. A worker
// whose folder the thread has not reached (workers take the newest folders
// first once many wait) watches that folder's list itself rather than wait
// for every older one. A wide folder's subfolders are queued in lists of a
// bounded size, so that no worker waits for all of them to be watched. The
// thread keeps up with the job thread's queue: left to sleep until several
// lists wait, it left most folders to the workers, whose heaps then held the
// watcher's growing tables (the walk's peak two bytes an entry higher at three
// million entries).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "core/thread.h"

namespace tarnix::walk {

struct DirTask;

class WatchAhead {
  public:
    using Watch = std::function<void(std::string_view dirPath)>;

    WatchAhead() = default;
    ~WatchAhead() { stop(); }
    WatchAhead(const WatchAhead&) = delete;
    WatchAhead& operator=(const WatchAhead&) = delete;

    // Starts the thread that hands queued folders to `watch`, in queue order;
    // once `stopFlag` (may be null) is set it hands over no more. Without a
    // thread (the system refused one) `add` calls `watch` itself.
    void start(Watch watch, const std::atomic<bool>* stopFlag);
    // Whether folders are to be watched at all.
    bool active() const noexcept { return static_cast<bool>(watch_); }

    // Queues the folders of `tasks` and gives each task the ticket that is
    // done once it was handed to the watch (several tasks share one); 0 when
    // that happened already (no thread, or no memory to queue them: then
    // they are watched on the caller's thread). The thread reads a task's
    // path until its ticket is done: a task is destroyed only after
    // wait(its ticket) or after stop().
    void add(std::span<const std::unique_ptr<DirTask>> tasks) noexcept;
    // Returns once `ticket` is done, or once the walk stops. When the thread
    // has not taken the ticket's list yet, the caller watches it itself.
    void wait(std::uint64_t ticket) noexcept;
    // Ends the thread; folders still queued are dropped. Call only once no
    // worker can wait any longer (after the workers are joined).
    void stop() noexcept;

  private:
    struct Item {
        std::vector<const DirTask*> tasks;
        std::uint64_t ticket = 0;
    };

    void run() noexcept;
    bool stopped() const noexcept { return stop_ && stop_->load(std::memory_order_acquire); }
    void watchNow(std::span<const DirTask* const> tasks) noexcept;
    void watchTask(const DirTask& t) noexcept;
    // With m_ held: whether `ticket`'s list is still queued or being watched.
    bool pendingLocked(std::uint64_t ticket) const noexcept;
    // With m_ held: marks `ticket` as being watched; false when no slot is free.
    bool takeLocked(std::uint64_t ticket) noexcept;
    // With m_ held: the list of `ticket`, taken from the queue, was watched.
    void finishLocked(std::uint64_t ticket) noexcept;

    Watch watch_;
    const std::atomic<bool>* stop_ = nullptr;
    std::mutex m_;
    std::condition_variable queued_;  // the thread waits for work
    std::condition_variable done_;    // workers wait for their ticket
    std::deque<Item> items_;          // by ticket, ascending
    // Tickets taken from the queue and being watched: by the thread, a
    // worker (at most 8) or the job thread; a fixed array, never allocated.
    std::array<std::uint64_t, 16> inFlight_{};
    std::size_t inFlightCount_ = 0;
    std::uint64_t lastTicket_ = 0;
    // Every ticket below it is done (tickets above may be done too, watched
    // out of order); kAllDone once the thread ended or the walk stopped.
    std::atomic<std::uint64_t> firstPending_{1};
    std::atomic<std::uint64_t> wanted_{0};  // the highest ticket a worker waited for
    std::atomic<std::uint64_t> heldAt_{0};  // the ticket the thread holds back, 0 none
    bool closing_ = false;
    bool idle_ = false;  // the thread waits for lists to be queued
    bool threaded_ = false;
    tarnix::Thread thread_;
};

}  // namespace tarnix::walk
