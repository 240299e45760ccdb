// The folders a walk is about to list, handed to the watcher on a thread of
// their own, so that no walk worker waits on inotify or on the watcher's lock.
//
// Order, which is what keeps every change seen: the job thread queues a
// folder's task here before it puts the task in the workers' queue, and a
// worker that takes the task waits for its ticket before opening the folder.
// Every folder is therefore watched before its entries are read: a change
// made after the read is reported by the watch, one made before it is in the
// listing. The queue is taken in order and a folder's task is made only once
// its parent was listed, so parents are always watched before their
// children. The thread keeps a bounded lead over the workers: watches placed
// far ahead would only make the watcher's table hold every waiting folder.
#pragma once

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

    // Queues the folders of `tasks`; the ticket that is done once each of
    // them was handed to the watch, 0 when that happened already (no tasks,
    // no thread, or no memory to queue them: then they are watched on the
    // caller's thread). The thread reads the tasks' paths until the ticket is
    // done: a task is destroyed only after wait(ticket) or after stop().
    std::uint64_t add(std::span<const std::unique_ptr<DirTask>> tasks) noexcept;
    // Returns once `ticket` is done, or once the walk stops.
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

    Watch watch_;
    const std::atomic<bool>* stop_ = nullptr;
    std::mutex m_;
    std::condition_variable queued_;  // the thread waits for work
    std::condition_variable done_;    // workers wait for their ticket
    std::deque<Item> items_;
    std::uint64_t lastTicket_ = 0;
    std::atomic<std::uint64_t> doneTicket_{0};
    std::atomic<std::uint64_t> wanted_{0};  // the highest ticket a worker waited for
    std::atomic<std::uint64_t> heldAt_{0};  // the ticket the thread holds back, 0 none
    bool closing_ = false;
    bool threaded_ = false;
    tarnix::Thread thread_;
};

}  // namespace tarnix::walk
