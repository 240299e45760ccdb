// The engine's state, its lock-free counters and its count of changes since
// the last compaction: plain values the engine owns and the modules below it
// update through their host interfaces.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tarnix {

enum class State : std::uint32_t {
    Cold = 0,
    Loading = 1,
    Ready = 2,
    Walking = 3,
    Refreshing = 4,
    Error = 5
};

inline constexpr std::size_t kStatusMessageMax =
    159;  // bytes of text; the record holds 160 with the NUL

// Pending changes at which a compaction is requested without waiting for quiet.
inline constexpr std::uint32_t kCompactAtPending = 50'000;

// Rename-history event kinds as the history log stores them.
enum class HistoryKind : std::uint8_t { Create = 0, Rename = 1, Delete = 2 };

// A count written under a lock and read without one (the status): every
// access is a relaxed atomic load or store. Copyable, unlike std::atomic, so
// the record that holds it stays a plain value.
class SharedCount {
  public:
    SharedCount(std::uint32_t v = 0) noexcept : v_(v) {}  // NOLINT: converts like the integer
    SharedCount(const SharedCount& o) noexcept : v_(o.get()) {}
    SharedCount& operator=(const SharedCount& o) noexcept {
        set(o.get());
        return *this;
    }
    SharedCount& operator=(std::uint32_t v) noexcept {
        set(v);
        return *this;
    }
    SharedCount& operator-=(std::uint32_t d) noexcept {
        set(get() - d);
        return *this;
    }
    operator std::uint32_t() const noexcept { return get(); }  // NOLINT
    std::uint32_t get() const noexcept { return v_.load(std::memory_order_relaxed); }

  private:
    void set(std::uint32_t v) noexcept { v_.store(v, std::memory_order_relaxed); }
    std::atomic<std::uint32_t> v_;
};

// Changes since the last compaction. Changed under the search lock; the
// status reads `ops` without it, so a poll never waits for a search.
struct PendingChanges {
    SharedCount ops;
    std::uint64_t first_change_ms = 0;  // wall clock of the first pending change
    std::uint64_t last_change_ms = 0;   // wall clock of the newest
    void touch(std::uint64_t nowMs, std::uint32_t n = 1) noexcept {
        if (n == 0) return;
        const std::uint32_t had = ops;
        if (had == 0) first_change_ms = nowMs;
        ops = had + n < had ? UINT32_MAX : had + n;
        last_change_ms = nowMs;
    }
};

// Values other threads read without a lock: stored with release, read with
// acquire ordering (fillStatus reads them all).
struct Counters {
    std::atomic<std::uint32_t> state{0};       // State
    std::atomic<std::uint32_t> last_error{0};  // 0, 2, 3, 9 or 28
    std::atomic<std::uint64_t> snapshot_generation{0};
    std::atomic<std::uint64_t> snapshot_bytes{0};
    // Something other than a file sits where the snapshot goes (reported once).
    std::atomic<bool> snapshot_blocked{false};
    // The error of the last snapshot write that failed (an Error), 0 once
    // one succeeded: the same failure again is not logged again.
    std::atomic<std::uint32_t> snapshot_write_error{0};
    std::atomic<std::uint64_t> launch_mmap_ns{0};
    std::atomic<std::uint32_t> file_count{0};
    std::atomic<std::uint64_t> compact_count{0};
    std::atomic<std::uint64_t> walk_entries{0};   // listed by walk workers
    std::atomic<std::uint64_t> walk_records{0};   // applied by walks
    std::atomic<std::uint64_t> last_event_ms{0};  // newest applied file-system change
    std::atomic<std::uint32_t> repo_count{0};
    std::atomic<std::uint32_t> volumes_offline{0};
    std::atomic<std::uint32_t> walk_counter{0};  // walk jobs announced or running
    std::atomic<bool> reindex_requested{false};  // swapped to false by the maintenance thread
    std::atomic<bool> compact_requested{false};  // set at 50,000 pending changes
    std::atomic<bool> shutdown{false};           // set by the shutdown sequence
};

}  // namespace tarnix
