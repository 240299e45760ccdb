// The inotify backend's object (inotify_backend.h), shared by the files that
// implement it, one job each:
//   inotify_backend.cpp  construction and the WatchBackend entries;
//   inotify_loop.cpp     the epoll loop: reading inotify events and mapping
//                        them to stream events, new folder trees, delivery,
//                        timers, the mount table;
//   inotify_watches.cpp  the watches: registered folders (in a WatchTree), the
//                        roots and the folders on the way to them, the watch
//                        limit and its reconcile;
//   rename_staging.cpp   event ids, staging per stream with its merges, and the
//                        pairing of the two halves of a rename.
// Internal to the backend: nothing else includes it.
#pragma once

#include <sys/inotify.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/fsutil.h"
#include "platform/watch/event_counter.h"
#include "platform/watch/inotify_backend.h"
#include "platform/watch/mount_table.h"
#include "platform/watch/watch_backend.h"
#include "platform/watch/watch_tree.h"

namespace tarnix::platform::watch::detail {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

// What a folder inside a root is watched for.
inline constexpr std::uint32_t kTreeMask =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
    IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK | IN_MASK_ADD;
// What a folder on the way to a root is watched for: its names coming and
// going, and itself going. IN_MASK_ADD: never narrow a folder that is both.
inline constexpr std::uint32_t kChainMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                            IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                            IN_DONT_FOLLOW | IN_MASK_ADD;

// Staged events of one stream at which delivery no longer waits.
inline constexpr std::size_t kDeliverAt = 4096;
// How long the first half of a rename waits for its second half.
inline constexpr std::chrono::milliseconds kPairWait{10};
// Folders remembered as unwatchable; beyond that the roots are reconciled.
inline constexpr std::size_t kUnwatchedMax = 4096;
// Reads of the inotify descriptor per loop pass, so a flood cannot hold the loop.
inline constexpr int kReadsPerPass = 64;
// How long flushSync from another thread waits for a loop that is not running.
inline constexpr std::chrono::seconds kFlushWait{2};

// EMFILE and ENFILE are the system's limits (SystemResources); the rest as errno says.
tarnix::Error errorOf(int err);

class InotifyBackend final : public WatchBackend {
  public:
    InotifyBackend(InotifyOptions opt, tarnix::Fd in, tarnix::Fd ep, tarnix::Fd wake,
                   tarnix::Fd timer);

    tarnix::Status addToEpoll();

    tarnix::Result<StreamId> createStream(StreamParams params) override;
    tarnix::Status startStream(StreamId id) override;
    void stopStream(StreamId id) override;
    void invalidateStream(StreamId id) override;
    void flushSync(StreamId id) override;
    tarnix::Status registerDirectory(std::string_view path) override;
    bool watchLimitReached() const override {
        return limitReached_.load(std::memory_order_acquire);
    }
    std::uint64_t currentEventId() const override { return counter_.current(); }
    TimerId armTimer(std::chrono::milliseconds delay, TimerCallback cb) override;
    void cancelTimer(TimerId id) override;
    RunResult run(std::chrono::milliseconds slice) override;
    void stop() override;
    void wake() override;

  private:
    struct Staged {
        std::string path;
        std::uint64_t id;
        std::uint64_t fileId;
        std::uint32_t flags;
        bool source;  // first half of a rename, still waiting for its partner
    };

    // A folder on the way to a root: its watch and the next name towards it.
    struct ChainLink {
        int wd;
        std::string next;
    };

    struct Stream {
        std::string path;  // resolved root
        std::uint64_t since = kSinceNow;
        std::chrono::milliseconds latency{0};
        std::shared_ptr<StreamCallback> callback;
        bool started = false;
        int rootWd = -1;  // -1: the root does not exist (or is not a folder)
        dev_t dev = 0;
        ino_t ino = 0;
        std::vector<ChainLink> chain;
        bool rootChanged = false;  // noticed in this pass, reported at its end
        std::vector<Staged> staged;
        std::unordered_map<std::string, std::size_t> latest;  // path -> its newest staged event
        TimePoint lastDelivery{};
        std::optional<TimePoint> deliverAt;
    };

    // Where a staged event sits: its stream and its place in the staged list.
    struct Ref {
        StreamId stream;
        std::size_t index;
    };

    // First half of a rename, by cookie.
    struct Source {
        int childWd = -1;  // the folder that moved, when it was watched
        std::vector<Ref> staged;
    };

    struct Timer {
        TimePoint at;
        TimerCallback cb;
    };

    struct Delivery {
        std::shared_ptr<StreamCallback> callback;
        StreamId stream;
        std::vector<Staged> events;
    };

    // --- the loop (inotify_loop.cpp) ---

    void poke();
    void pass(Clock::duration left);
    void deliver(std::vector<Delivery>& out);
    // Arms the timerfd for the earliest thing the loop must do.
    void programTimerLocked();
    void takeLocked(StreamId id, Stream& s, TimePoint now, std::vector<Delivery>& out);
    void readAllLocked();
    void handleLocked(int wd, std::uint32_t mask, std::uint32_t cookie, std::string_view name);
    // The type flags and inode of an item that was just created or moved in.
    static std::pair<std::uint32_t, std::uint64_t> examine(const std::string& path, bool isDir);
    // A folder appeared: watch it and everything below it now, before any of
    // it changes unseen; when it already holds entries, ask for its rescan.
    void newTreeLocked(const std::string& path);
    void openMountTable();
    std::string readMountTable();
    void mountsChangedLocked();

    // --- staging and renames (rename_staging.cpp) ---

    enum class Merge { None, Coalesce, Source };

    std::uint64_t nextIdLocked();
    // Stages one event into every started stream whose root holds `path`.
    void stageLocked(const std::string& path, std::uint32_t flags, std::uint64_t fileId,
                     Merge merge, std::vector<Ref>* refs);
    std::size_t stageToLocked(Stream& s, const std::string& path, std::uint32_t flags,
                              std::uint64_t fileId, std::uint64_t id, bool source);
    bool isExcluded(std::string_view path) const;
    void movedToLocked(int wd, std::uint32_t cookie, std::string_view name, const std::string& path,
                       bool isDir);
    // A first half of a rename whose partner did not come: the item left the
    // watched folders; a folder that left takes its watches with it.
    void resolveSourcesLocked();
    void dropRefsLocked(StreamId id);

    // --- the watches (inotify_watches.cpp) ---

    bool isRootWdLocked(int wd) const;
    int addWatchLocked(const std::string& path, std::uint32_t mask, int& err);
    // Forgets `top` and every folder below it and removes their watches,
    // except those that also lead to another root.
    void dropSubtreeLocked(int top);
    // The watch of `path` (and of the folders from its root down to it).
    tarnix::Status registerLocked(std::string_view path);
    tarnix::Status attachRootLocked(Stream& s);
    // Watches the folders on the way to the root, as far as they exist.
    // The new links are added before the old ones are let go, so a folder
    // that stays on the way keeps its watch.
    void watchChainLocked(StreamId id, Stream& s);
    void unchainLocked(StreamId id, Stream& s);
    void releaseLinksLocked(StreamId id, const std::vector<ChainLink>& links);
    void chainEventLocked(int wd, std::uint32_t mask, std::string_view name);
    void markRootsChangedLocked(int wd);
    // Reports the roots noticed as changed in this pass and watches each
    // again where its path now leads.
    void settleRootsLocked();
    void stopLocked(StreamId id, Stream& s);
    void noteUnwatchedLocked(const std::string& dir);
    void reportUnwatchedLocked(const std::string& dir);
    // One of the instance's watches is gone (IN_IGNORED): the limit has room
    // again, so the folders left unwatched are tried at the end of the pass.
    void watchFreedLocked();
    // Tries the unwatched folders (the kernel only while the limit may have
    // room) and asks for the rescan of those watched now or gone, since
    // nothing reported what changed in them; with `reportWaiting` also of
    // those still unwatched.
    void retryUnwatchedLocked(bool reportWaiting);
    // Reports the unwatched folders for their periodic rescan and tries them
    // again, the kernel until its first refusal.
    void reconcileLocked(TimePoint now);
    // After a queue overflow: the watches the kernel no longer has, whose
    // IN_IGNORED may have been lost, are handled as if it had come.
    void dropDeadWatchesLocked();

    InotifyOptions opt_;
    std::string excluded_;
    tarnix::Fd inotify_, epoll_, wakeFd_, timerFd_, mountFd_;

    mutable std::mutex mu_;  // guards everything below that is not atomic
    std::condition_variable flushCv_;
    EventCounter counter_;

    std::map<StreamId, Stream> streams_;
    StreamId nextStream_ = 1;
    std::set<std::string> historyRefused_;  // roots whose saved-id start was refused

    WatchTree tree_;
    std::unordered_map<int, std::vector<StreamId>> ancestorOf_;  // chain watch -> streams

    std::unordered_map<std::uint32_t, Source> sources_;
    std::optional<TimePoint> pairDeadline_;

    std::map<TimerId, Timer> timers_;
    TimerId nextTimer_ = 1;

    bool limitWarned_ = false;
    // The kernel refused a new watch for the limit, and since then no watch
    // of the instance was freed and no reconcile came: folders not yet
    // watched are not tried (they are noted unwatched at once).
    bool full_ = false;
    bool retryWanted_ = false;  // watchFreedLocked: retry at the end of the pass
    std::set<std::string> unwatched_;
    bool unwatchedOverflow_ = false;
    // Some folder is left unwatched: set with unwatched_, cleared by a
    // reconcile that could watch them all. Read without the lock (the status).
    std::atomic<bool> limitReached_{false};
    std::optional<TimePoint> reconcileAt_;

    std::vector<Mount> mounts_;

    std::atomic<bool> stopped_{false};
    std::atomic<bool> wakeRequested_{false};
    bool inRun_ = false;
    std::thread::id loopThread_;
    std::set<StreamId> flushWanted_;
    std::uint64_t flushSeq_ = 0;
    std::uint64_t flushDone_ = 0;
};

}  // namespace tarnix::platform::watch::detail
