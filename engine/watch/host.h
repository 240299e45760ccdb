// What the watcher reads and calls of the engine it serves: the installed
// configuration, the state and counters that gate its batches, the search
// lock with what it guards (the event cursors, the offline volumes, the
// index serials), the volume check, and the event applier. The engine
// implements it (api/watch_host.h); tests fake it.
//
// Locks: functions marked "search lock held" expect searchLock() held by the
// caller; the others take no engine lock of the caller's (apply takes the
// search lock itself).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine_state.h"
#include "core/error.h"
#include "core/options.h"
#include "watch/fs_event.h"

namespace tarnix::watcher {

class Host {
  public:
    virtual ~Host() = default;

    // Configuration. The holder of config() keeps it alive across a reload.
    virtual std::shared_ptr<const Config> config() const = 0;
    virtual bool onDisk() const noexcept = 0;
    virtual std::string_view appSupport() const noexcept = 0;

    // State and counters: batches wait while the engine is cold or walking,
    // and a walk that already listed folders asks for a rescan of the roots.
    virtual State state() const noexcept = 0;
    virtual const Counters& counters() const noexcept = 0;

    virtual std::mutex& searchLock() noexcept = 0;
    // The event cursors the next snapshot carries; search lock held.
    virtual std::string& cursorText() noexcept = 0;
    // Root paths of the volumes that are not mounted now; search lock held.
    virtual Result<std::vector<std::string>> offlineRoots() = 0;
    // The inode number of the live file record at `path` (no trailing "/"),
    // 0 when there is none; recognises exchanges of two files. Search lock held.
    virtual std::uint64_t indexSerial(std::string_view path) = 0;

    // A root or a mount around one came or went: checks the volumes now.
    virtual void pollVolumes() = 0;
    // Applies one hand-over (at most delta::kMaxApplyChunk events, never
    // ending with a `renamed_from`) on the watcher thread: rescans the paths
    // it must and applies the rest. Called without engine locks.
    virtual Status apply(std::span<const delta::FsEvent> events) = 0;
};

}  // namespace tarnix::watcher
