// What the live-update layer (the delta layer, the event applier, snapshot
// loading and compaction) reads and changes of the engine that owns it. The
// engine implements it (api/live_host.h); tests fake it around an index and
// tables of their own.
//
// The delta layer takes the tables once per batch (delta::Context) and works
// on them through plain references: the calls below are made per batch or
// per event, never per record.
//
// Locks: functions marked "search lock held" expect searchLock() held by the
// caller; the others take no engine lock unless they say so.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/engine_state.h"
#include "core/error.h"
#include "core/fsutil.h"
#include "core/options.h"

namespace tarnix::index {
class Index;
}
namespace tarnix::gen {
class Table;
}
namespace tarnix::tags {
class Table;
}
namespace tarnix::repo {
class Table;
}
namespace tarnix::ignorefile {
class RuleSet;
}

namespace tarnix::live {

class Host {
  public:
    // ---- configuration -----------------------------------------------------
    // The installed configuration; the holder keeps it alive across a reload.
    virtual std::shared_ptr<const Config> config() const = 0;
    // The user's ignore rules; null when there are none. Search lock held.
    virtual const ignorefile::RuleSet* userIgnoreRules() const noexcept = 0;
    virtual bool onDisk() const noexcept = 0;
    virtual bool attach() const noexcept = 0;
    // The index folder, created for a writer when missing; invalid when absent.
    virtual Fd snapshotDir() const = 0;

    // ---- locks ---------------------------------------------------------------
    virtual std::mutex& searchLock() noexcept = 0;
    virtual std::mutex& compactionLock() noexcept = 0;
    // Held by a walk for its whole run, while it holds record ids between
    // its batches; taken before the compaction lock.
    virtual std::mutex& writerLock() noexcept = 0;

    // ---- the name index and the tables beside it (search lock held) -----------
    virtual index::Index& index() noexcept = 0;
    virtual PendingChanges& pending() noexcept = 0;
    virtual tags::Table& tags() noexcept = 0;
    virtual repo::Table& repos() noexcept = 0;
    // Event cursors written into the next snapshot.
    virtual std::string& cursorText() noexcept = 0;
    // The published snapshot generations; they take their own lock.
    virtual gen::Table& generations() noexcept = 0;

    // ---- state and status (no engine lock) -------------------------------------
    virtual Counters& counters() noexcept = 0;
    virtual void setState(State s) noexcept = 0;
    virtual void setLastError(std::uint32_t code) noexcept = 0;
    virtual void setStatusMessage(std::string_view text) = 0;

    // ---- what a change of the index tells the rest (search lock held) -----------
    // The rename history; `second` is empty for a deletion, `first` for a creation.
    virtual void recordHistory(HistoryKind kind, std::string_view first,
                               std::string_view second) = 0;
    // The content store's change hooks: a record added or changed, a path removed.
    virtual void contentChanged(std::uint32_t recordId) = 0;
    virtual void contentRemoved(std::string_view path) = 0;
    // For a path that has just vanished: whether it lies on a removable volume
    // that is offline (the volume may be taken offline by this question).
    virtual bool missingPathIsOffline(std::string_view path) = 0;
    // Queues a subtree rescan, or a reconcile of all roots, for the
    // maintenance thread.
    virtual Status enqueueRescan(std::string_view path) = 0;
    virtual Status enqueueReconcileAll() = 0;

    // The records were numbered anew (index/renumber.h; search lock held, the
    // index, tags and repositories moved over already): whatever else
    // remembers record ids forgets them or finds them again by path.
    virtual void renumbered() = 0;

    // ---- after a compaction (no engine lock) ---------------------------------------
    // A compaction published its generation; `wroteFile` when it went to the
    // index folder rather than staying in memory.
    virtual void compacted(bool wroteFile) = 0;

  protected:
    ~Host() = default;
};

}  // namespace tarnix::live
