// The file-system watch layer: what the engine's watcher needs of the platform.
//
// One backend serves one watcher. It offers, in the shape the watcher was
// designed around:
//   - one event stream per root (create, start, stop, invalidate), whose
//     callback receives per-item events with FSEvents-style flags, event ids
//     and file ids;
//   - a synchronous flush that delivers every event that already happened;
//   - the current event id;
//   - one-shot timers and a run loop that the watcher thread drives itself,
//     with stop and wake callable from any thread;
//   - registration of the directories to watch (inotify watches directories
//     one by one; see registerDirectory).
//
// Threads: run() is called by one thread at a time, "the loop thread"; every
// stream callback and timer callback runs on it, inside run(), with no lock
// of the backend held, so callbacks may call any method. All other methods
// may be called from any thread.
//
// Implementations: makeInotifyBackend (inotify_backend.h) and
// FakeWatchBackend (fake_watch_backend.h) for deterministic tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tarnix::platform::watch {

// Event flags. The values are those of FSEvents, so the watcher's masks and
// tests read the same on every platform. Several may be set on one event.
namespace flag {
// Something below the event's path changed without item events (the kernel
// queue overflowed, a watch could not be added, a directory tree appeared):
// rescan the path's subtree.
inline constexpr std::uint32_t kMustScanSubDirs = 0x01;
// Events were lost inside the backend (always with kMustScanSubDirs). The
// inotify backend never loses any (its staging is unbounded); only a test's
// script sends it.
inline constexpr std::uint32_t kUserDropped = 0x02;
// Events were lost in the kernel (inotify queue overflow; always with
// kMustScanSubDirs, path = the stream's root).
inline constexpr std::uint32_t kKernelDropped = 0x04;
// The event id counter wrapped back to 1 (path = the stream's root).
inline constexpr std::uint32_t kEventIdsWrapped = 0x08;
// The history requested at start is complete; there is no journal, so this
// follows at once a start that had to begin from now (path = the root).
inline constexpr std::uint32_t kHistoryDone = 0x10;
// The root itself, or a folder on the way to it, was created, deleted,
// renamed or unmounted (path = the stream's root).
inline constexpr std::uint32_t kRootChanged = 0x20;
// A file system was mounted / unmounted at the event's path, which lies in
// the root or contains it.
inline constexpr std::uint32_t kMount = 0x40;
inline constexpr std::uint32_t kUnmount = 0x80;
inline constexpr std::uint32_t kItemCreated = 0x100;
inline constexpr std::uint32_t kItemRemoved = 0x200;
// Attributes changed (mode, owner, times, link count, extended attributes:
// inotify does not tell them apart, so both this and kItemXattrMod are set).
inline constexpr std::uint32_t kItemInodeMetaMod = 0x400;
// Both halves of a rename carry it; a pair shares one file id.
inline constexpr std::uint32_t kItemRenamed = 0x800;
inline constexpr std::uint32_t kItemModified = 0x1000;
inline constexpr std::uint32_t kItemFinderInfoMod = 0x2000;  // never set on Linux
inline constexpr std::uint32_t kItemChangeOwner = 0x4000;    // never set on Linux
inline constexpr std::uint32_t kItemXattrMod = 0x8000;
// The item's type, where the backend knows it: kItemIsDir always for
// directories; kItemIsFile / kItemIsSymlink when the item could be examined.
inline constexpr std::uint32_t kItemIsFile = 0x10000;
inline constexpr std::uint32_t kItemIsDir = 0x20000;
inline constexpr std::uint32_t kItemIsSymlink = 0x40000;
inline constexpr std::uint32_t kItemCloned = 0x400000;  // never set on Linux

// The flags that describe no single item but ask for a rescan.
inline constexpr std::uint32_t kRescanMask = 0xff;
}  // namespace flag

// `since` value of a stream that starts from now.
inline constexpr std::uint64_t kSinceNow = ~std::uint64_t{0};

using StreamId = std::uint32_t;  // 0 = none
using TimerId = std::uint64_t;   // 0 = none

// One event as the stream callback sees it.
struct Event {
    // Absolute path of the item (for the flags in kRescanMask: the folder to
    // rescan). Valid only during the callback.
    std::string_view path;
    // Event id: never 0 nor kSinceNow; strictly increasing within a stream
    // (until kEventIdsWrapped) and, with a counter file, across runs. One
    // change seen by two nested roots has the same id in both streams.
    std::uint64_t id = 0;
    // Inode number of the item when known, else 0. Both halves of a paired
    // rename carry the destination's inode.
    std::uint64_t fileId = 0;
    std::uint32_t flags = 0;
};

// Called on the loop thread with the events of one stream, oldest first.
using StreamCallback = std::function<void(StreamId, std::span<const Event>)>;
using TimerCallback = std::function<void(TimerId)>;

struct StreamParams {
    // Root folder. The backend resolves it through realpath (when that
    // fails, the path as given, trailing "/" removed); event paths begin with
    // the resolved form.
    std::string path;
    // kSinceNow, or a saved event id to replay from (refused: no journal).
    std::uint64_t since = kSinceNow;
    // The first event after a quiet period is delivered at once; later ones
    // are held until `latency` has passed since the previous delivery.
    std::chrono::milliseconds latency{500};
    StreamCallback callback;
};

enum class RunResult : std::uint8_t {
    Stopped,   // stop() was called (now or earlier)
    TimedOut,  // the slice ended
    Woken,     // wake() was called
};

class WatchBackend {
  public:
    virtual ~WatchBackend() = default;

    // --- streams (one per root) ---

    // Creates a stopped stream. InvalidArg for an empty path or no callback.
    virtual tarnix::Result<StreamId> createStream(StreamParams params) = 0;

    // Starts delivering events. A stream created with a saved id is refused
    // with Unavailable: the caller recreates it from now and rescans the root.
    // Once such a root's stream starts from now, its first event is
    // kHistoryDone. The root folder and the folders leading to it are watched
    // from here on (a missing root is fine: its appearance is kRootChanged);
    // the folders inside it are watched as they are registered.
    // InvalidArg for an unknown id; errors of the root's watch otherwise.
    virtual tarnix::Status startStream(StreamId id) = 0;

    // Stops delivery; staged events are dropped and the root's watches are
    // released unless another started stream needs them. Startable again.
    virtual void stopStream(StreamId id) = 0;

    // Stops the stream and forgets it; the id becomes invalid.
    virtual void invalidateStream(StreamId id) = 0;

    // Delivers every event of the stream that has already happened, ignoring
    // the latency. On the loop thread it runs inline; from another thread it
    // blocks until the loop thread has delivered them (returns at once after
    // stop(), and after at most 2 s when no thread runs the loop).
    virtual void flushSync(StreamId id) = 0;

    // The id of the newest event the backend has numbered (0 before any).
    virtual std::uint64_t currentEventId() const = 0;

    // --- directories ---

    // Watches `path`, a folder inside the root of a started stream, and the
    // folders between that root and it when they are not yet watched.
    // Callers: the walk for every folder it lists (register before listing,
    // so nothing falls between the listing and the watch), the engine for the
    // folders of its index at start. Folders that appear later are registered
    // by the backend itself. A folder already watched costs a lookup.
    // Ok also when the folder lies under the excluded prefix (not watched).
    // NotFound when no started stream's root contains it; FileNotFound,
    // NotDir, AccessDenied; NoSpaceLeft when the watch limit is reached (then
    // its parent is reported with kMustScanSubDirs and rescanned periodically).
    virtual tarnix::Status registerDirectory(std::string_view path) = 0;

    // Whether the watch limit leaves folders unwatched now (their changes are
    // found by the periodic rescans instead): what the user can act on by
    // raising the limit. False again once every folder could be watched.
    virtual bool watchLimitReached() const = 0;

    // --- timers and the loop ---

    // One-shot timer; `cb` runs on the loop thread once `delay` has passed.
    virtual TimerId armTimer(std::chrono::milliseconds delay, TimerCallback cb) = 0;
    // Disarms a timer that has not fired; unknown ids are ignored. From
    // another thread it may race with the timer firing.
    virtual void cancelTimer(TimerId id) = 0;

    // Runs the loop on the calling thread for at most `slice`: delivers
    // events, fires timers. Returns early on stop() or wake().
    virtual RunResult run(std::chrono::milliseconds slice) = 0;
    // Makes the running (or next) run() return Stopped, and every later one.
    virtual void stop() = 0;
    // Makes the running (or next) run() return Woken.
    virtual void wake() = 0;
};

}  // namespace tarnix::platform::watch
