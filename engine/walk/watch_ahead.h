// The folders a walk is about to list, handed to the watcher on a thread of
// their own, so that no walk worker waits on inotify or on the watcher's lock.
//
// Order, which is what keeps every change seen: a folder is queued here by
// the worker that lists its parent, before that batch goes to the job thread
// (so before the folder can be listed), and a worker that takes the folder's
// task waits for its ticket before opening it. Every folder is therefore
// watched before its entries are read: a change made after the read is
// reported by the watch, one made before it is in the listing. A parent's
// watch is in place before its subfolders are found, and the queue is taken
// in order, so parents are always watched before their children.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/thread.h"

namespace tarnix::walk {

// Folder paths in one buffer: path i ends at ends[i], the next starts there.
struct FolderList {
    std::string text;
    std::vector<std::uint32_t> ends;

    // Throws std::bad_alloc.
    void add(std::string_view path) {
        text.append(path);
        ends.push_back(static_cast<std::uint32_t>(text.size()));
    }
    bool empty() const noexcept { return ends.empty(); }
    template <class F>
    void forEach(F&& f) const {
        std::uint32_t from = 0;
        for (const std::uint32_t end : ends) {
            f(std::string_view(text).substr(from, end - from));
            from = end;
        }
    }
};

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

    // Queues `folders`; the ticket that is done once each of them was handed
    // to the watch, 0 when that happened already (empty list, no thread, or
    // no memory to queue them: then they are watched on the caller's thread).
    std::uint64_t add(FolderList&& folders) noexcept;
    // Returns once `ticket` is done, or once the walk stops.
    void wait(std::uint64_t ticket) noexcept;
    // Ends the thread; folders still queued are dropped. Call only once no
    // worker can wait any longer (after the workers are joined).
    void stop() noexcept;

  private:
    struct Item {
        FolderList folders;
        std::uint64_t ticket = 0;
    };

    void run() noexcept;
    bool stopped() const noexcept { return stop_ && stop_->load(std::memory_order_acquire); }
    void watchNow(const FolderList& folders) noexcept;

    Watch watch_;
    const std::atomic<bool>* stop_ = nullptr;
    std::mutex m_;
    std::condition_variable queued_;  // the thread waits for work
    std::condition_variable done_;    // workers wait for their ticket
    std::deque<Item> items_;
    std::uint64_t lastTicket_ = 0;
    std::atomic<std::uint64_t> doneTicket_{0};
    bool closing_ = false;
    bool threaded_ = false;
    tarnix::Thread thread_;
};

}  // namespace tarnix::walk
