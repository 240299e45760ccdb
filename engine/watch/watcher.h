// The file-system watcher: live updates of the name index.
//
// One watcher per writer engine follows every root (the first 64) with one
// event stream of the watch backend (platform/watch), on its own thread, the
// watcher thread, which runs the backend's loop: every stream callback, timer
// and batch runs there. Raw events collect in a pending list; 50 ms after the
// first of a quiet period (at once at 4,096 pending) they become one
// coalesced, classified batch of delta::FsEvent (batch.h), handed to the
// applier in chunks of at most 256 events that never split a rename pair.
// After a batch applied without failure each root's cursor advances to the
// largest event id of its events, and "fsevents.cursor" in the index folder
// is rewritten when that changed its text (cursor.h).
//
// Batches wait while the engine is cold or walking (more than 200,000
// waiting events are dropped and each root is rescanned instead), and are
// dropped while it is in its error state.
//
// The watcher also owns the engine's history log (history::History), which
// the applier fills through the engine's history hook.
//
// The backend keeps no journal: a start from a saved event id is refused, the
// stream starts from now and its root is rescanned as a whole (the applier
// queues the rescan). Folders are watched once registered: the walk registers
// every folder it lists (registerDirectory below); folders that appear later
// are registered by the backend itself.
//
// What the watcher reads and calls of its engine goes through a Host
// (host.h); the engine's side, with the entries of its `watcher` seam group,
// is api/watch_host.h.
//
// Process-wide: a table of 8 watchers (so at most 8 watching engines), with
// its own lock, held only to scan or change the slots. A watcher is found by
// its owner, the address of the engine it serves, used as an identity only.
//
// Locks: the host's search lock is taken by the applier (once per chunk)
// and by the watcher for the offline filter, the index lookups and the
// cursors; the watcher's cursor lock is never held while the search lock is
// taken.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/thread.h"
#include "platform/watch/inotify_backend.h"
#include "platform/watch/watch_backend.h"
#include "usage/history.h"
#include "watch/batch.h"
#include "watch/cursor.h"
#include "watch/fs_event.h"
#include "watch/host.h"

namespace tarnix::watcher {

inline constexpr std::size_t kMaxRoots = 64;
inline constexpr std::size_t kMaxWatchers = 8;
inline constexpr std::size_t kFlushAtPending = 4096;         // a batch at once
inline constexpr std::size_t kMaxWaiting = 200'000;          // beyond: rescan the roots instead
inline constexpr std::size_t kPathLimit = 4096;              // event paths this long are dropped
inline constexpr std::chrono::milliseconds kLatency{500};    // of every stream
inline constexpr std::chrono::milliseconds kBatchDelay{50};  // after a quiet period's first event
inline constexpr std::chrono::milliseconds kRetryDelay{
    100};  // engine busy, or roots flagged at start
inline constexpr std::chrono::milliseconds kLoopSlice{500};
inline constexpr std::chrono::seconds kStartWait{10};
inline constexpr const char* kEventIdFile = "fsevents.eventid";

using BackendFactory =
    std::function<tarnix::Result<std::unique_ptr<tarnix::platform::watch::WatchBackend>>(
        tarnix::platform::watch::InotifyOptions)>;

struct Setup {
    // Empty: tarnix::platform::watch::makeInotifyBackend. Receives the engine's
    // application-support folder as the excluded prefix and
    // "<index folder>/fsevents.eventid" as the event-id file.
    BackendFactory makeBackend;
    // The once-per-process check that the backend can run; empty:
    // tarnix::platform::watch::probe.
    std::function<tarnix::Status()> probe;
};

class Watcher {
  public:
    // `owner` identifies the engine served, for the watcher table only.
    Watcher(const void* owner, std::shared_ptr<Host> host,
            std::unique_ptr<tarnix::platform::watch::WatchBackend> backend);
    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Start, before the thread: opens the history log (index on disk), builds
    // the root entries and reads the saved cursors.
    void prepare();

    // The watcher thread's body: startStreams, the loop until stopped,
    // releaseStreams. Tests drive the parts themselves on their own thread.
    void threadMain();
    // Starts one stream per root, arms the first timer when a root is
    // flagged, and signals the start.
    void startStreams();
    void releaseStreams();
    // Builds and applies one batch (watcher thread).
    void flush();

    // Any thread.
    // Delivers what already happened and waits until the batches settled:
    // 150 ms without pending events or armed timer, 1.5 s at most.
    void drain();
    // Waits for the start signal; false on timeout.
    bool waitStarted(std::chrono::milliseconds timeout);
    // Sets the stop flag and ends the loop (waits for the start first).
    void requestStop();

    const void* owner() const noexcept { return owner_; }
    Host& host() noexcept { return *host_; }
    history::History& history() noexcept { return history_; }
    tarnix::platform::watch::WatchBackend& backend() noexcept { return *backend_; }
    std::uint32_t activeStreams() const noexcept { return active_.load(std::memory_order_acquire); }
    std::uint64_t lastActivityMs() const noexcept {
        return lastActivity_.load(std::memory_order_acquire);
    }
    std::size_t pendingCount() const noexcept {
        return pendingCount_.load(std::memory_order_acquire);
    }

    // Watcher thread (or a test driving it).
    std::size_t rootCount() const noexcept { return roots_.size(); }
    bool rescanFlagged(std::size_t root) const { return roots_.at(root).rescan; }
    bool cursorValid(std::size_t root) const { return roots_.at(root).cursorValid; }
    tarnix::platform::watch::StreamId streamOf(std::size_t root) const {
        return roots_.at(root).stream;
    }
    std::uint64_t cursorSlot(std::size_t root) const;

    // The thread handle, set by startWith.
    std::optional<tarnix::Thread>& thread() noexcept { return thread_; }

  private:
    struct Root {
        std::string configured;  // as the engine holds it
        std::string real;        // realpath of it, or it; no trailing "/"
        std::uint64_t since = tarnix::platform::watch::kSinceNow;
        tarnix::platform::watch::StreamId stream = 0;
        std::uint64_t device = 0;  // st_dev (links followed), 0 when unknown
        bool rescan = false;       // rescan as a whole at the next batch
        bool cursorValid = true;   // false once its ids wrapped
        bool active = false;       // its stream started
    };
    struct Slot {
        std::uint64_t event_id = 0;
        std::uint64_t device = 0;
    };

    bool createStream(std::uint32_t index);
    void onEvents(std::uint32_t root, std::span<const tarnix::platform::watch::Event> events);
    void onTimer(tarnix::platform::watch::TimerId id);
    void armTimer(std::chrono::milliseconds delay);
    void dropPending();
    // Flush steps between the gate and the hand-over; may throw std::bad_alloc.
    std::vector<delta::FsEvent> buildFrom(std::vector<RawEvent>& raw, std::vector<BatchRoot>& br);
    RecentRemovals recentRemovals_;  // watcher thread
    bool excluded(const RawEvent& ev, const tarnix::Config& cfg) const;
    void setCursor(std::uint32_t root, std::uint64_t device, std::uint64_t eventId);
    void saveCursors();

    const void* const owner_;
    std::shared_ptr<Host> host_;
    std::unique_ptr<tarnix::platform::watch::WatchBackend> backend_;
    history::History history_;
    std::string indexDir_;                // empty when the engine keeps nothing on disk
    std::vector<Root> roots_;             // configuration order; flags: watcher thread
    std::vector<std::string> rootPaths_;  // the configured paths, for the cursor text

    mutable std::mutex cursorLock_;
    std::array<Slot, kMaxRoots> slots_{};  // cursor lock
    CursorBook book_;                      // search lock
    std::optional<std::string> fileText_;  // what fsevents.cursor holds, when known

    std::vector<RawEvent> pending_;  // watcher thread
    std::atomic<std::size_t> pendingCount_{0};
    std::atomic<tarnix::platform::watch::TimerId> timer_{0};  // the armed timer, 0 when none
    std::atomic<std::uint64_t> lastActivity_{0};
    std::atomic<std::uint32_t> active_{0};
    std::atomic<bool> stop_{false};

    // Streams started by startStreams; fixed once the start is signalled.
    std::vector<tarnix::platform::watch::StreamId> startedStreams_;

    std::mutex startedLock_;
    std::condition_variable startedCv_;
    bool started_ = false;  // startedLock_

    std::optional<tarnix::Thread> thread_;  // last: joined before the rest goes
};

// ---- the watcher table ------------------------------------------------------------

// Starts a watcher for `owner` over `host` with the setup's backend and probe
// (defaults: inotify); logs its outcome and leaves the owner without live
// updates on failure.
void startWith(const void* owner, std::shared_ptr<Host> host, Setup setup);
// Removes the owner's watcher from the table, ends its thread and lets it go
// (the history log closes with it).
void stop(const void* owner);
// Applies what already happened before returning; called from other threads
// (maintenance thread before a reindex, engine shutdown).
void flushSync(const void* owner);
// Watches `dir`, a folder inside a root, so its changes are reported. The walk
// calls it for every folder before listing it. Unavailable without a watcher;
// otherwise the backend's answer (see WatchBackend::registerDirectory).
tarnix::Status registerDirectory(const void* owner, std::string_view dir);
// The owner's watcher, or null; the caller's reference keeps it alive.
std::shared_ptr<Watcher> watcherFor(const void* owner);

}  // namespace tarnix::watcher
