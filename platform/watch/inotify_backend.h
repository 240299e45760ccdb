// The Linux watch backend: inotify, run on the watcher thread's own epoll
// loop (an eventfd for wake and stop, a timerfd for timers and delivery
// deadlines, the mount table followed through /proc/self/mountinfo).
//
// How inotify is made to look like per-root event streams:
//   - one watch per registered folder, plus one on every folder on the way to
//     each root, whose changes of the next name on the way (and the root's own
//     deletion, move or unmount) become kRootChanged; a root that moved away
//     loses its watches and is watched again once its path exists again;
//   - folders created or moved in are watched by the backend at once, with
//     everything below them; when they already hold entries the folder is
//     reported with kMustScanSubDirs as well;
//   - the two halves of a rename are paired by their cookie and both carry
//     the destination's inode as file id; a half whose partner never comes
//     (moved in from, or out to, an unwatched place) carries 0 (source) or
//     its own inode (destination); a folder moved out loses its watches;
//   - IN_Q_OVERFLOW: kMustScanSubDirs | kKernelDropped on the root of every
//     started stream;
//   - the watch limit (ENOSPC): one warning naming fs.inotify.max_user_watches,
//     kMustScanSubDirs on the folder's parent, and every reconcileInterval the
//     parents reported again. Once the kernel refused a watch, folders not yet
//     watched are not tried (a refusal costs the path lookup a watch costs,
//     on every rescan of every such folder) until one of the backend's own
//     watches is freed or the next reconcile, which tries them until the
//     first refusal: a raised limit, or watches another program of the user
//     let go, are found there;
//   - the notices of watches the kernel removed (IN_IGNORED) that a queue
//     overflow lost are made up from the kernel's own list of the instance's
//     watches, so a folder deleted meanwhile leaves no dead watch behind;
//   - mounts and unmounts at or around a root: kMount / kUnmount;
//   - repeated modifications (and attribute changes) of one path are merged
//     into the event still staged for it, so a file being written produces
//     one event per delivery, not thousands;
//   - events at or below the excluded prefix are dropped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/error.h"
#include "platform/watch/watch_backend.h"

namespace tarnix::platform::watch {

struct InotifyOptions {
    // The engine's application-support folder: never watched, and events at or
    // below it are dropped, so the engine's own writes do not come back to it.
    std::string excludedPrefix;
    // Counter file that keeps event ids increasing across runs (EventCounter);
    // empty: ids start at 1 each run.
    std::string eventIdFile;
    // Folders that could not be watched are reported and tried again this often.
    std::chrono::milliseconds reconcileInterval{std::chrono::minutes(5)};
    // Mount table to follow; empty: mounts are not followed.
    std::string mountInfoPath = "/proc/self/mountinfo";
    // Test seams for the two kernel calls tests need to fail or feed; empty
    // means inotify_add_watch and read.
    std::function<int(int fd, const char* path, std::uint32_t mask)> addWatch;
    std::function<ssize_t(int fd, void* buf, std::size_t len)> readEvents;
};

// SystemResources when the system refuses an inotify instance or one of the
// loop's descriptors (descriptor or instance limits), OutOfMemory, Unexpected.
tarnix::Result<std::unique_ptr<WatchBackend>> makeInotifyBackend(InotifyOptions options);

}  // namespace tarnix::platform::watch
