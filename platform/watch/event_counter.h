// The backend's own event ids, kept increasing across runs.
//
// inotify numbers nothing, so the backend numbers its events itself. With a
// counter file the ids of a run start where the previous run's reservation
// ended: the file holds the first id not yet handed out (decimal, one line)
// and is rewritten once per block of ids, before any id of the block is used,
// so a crash skips ids but never repeats one. Ids are never 0 nor kSinceNow;
// after the largest one the counter wraps back to 1 and says so.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace tarnix::platform::watch {

class EventCounter {
  public:
    // `file` empty: ids start at 1 and nothing is saved.
    explicit EventCounter(std::string file, std::uint64_t block = 65536);

    // The next id; `wrapped` becomes true when the counter started again at 1.
    // Not thread-safe (the backend calls it under its lock).
    std::uint64_t next(bool& wrapped);

    // The newest id handed out, 0 before any. Any thread.
    std::uint64_t current() const noexcept { return current_.load(std::memory_order_acquire); }

  private:
    void reserve();

    std::string file_;
    std::uint64_t block_;
    std::uint64_t next_ = 1;
    std::uint64_t reservedEnd_ = 1;  // ids below this are covered by the file
    bool warned_ = false;
    std::atomic<std::uint64_t> current_{0};
};

}  // namespace tarnix::platform::watch
