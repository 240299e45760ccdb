// What the volume table's upkeep reads and changes of the engine that owns
// the table: its configuration, the index folder, the search lock with the
// index, tags and table it guards, the counters, the pending changes and the
// rescan queue. The engine implements it; tests may fake it.
//
// Locks: functions marked "search lock held" expect searchLock() held by the
// caller; the others take no engine lock.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>

#include "core/engine_state.h"
#include "core/error.h"
#include "core/fsutil.h"
#include "core/options.h"

namespace tarnix::index {
class Index;
}
namespace tarnix::tags {
class Table;
}

namespace tarnix::volumes {

struct Table;

class Host {
  public:
    // Fixed at creation.
    virtual bool onDisk() const noexcept = 0;
    virtual bool attach() const noexcept = 0;
    // The index folder, created for a writer when missing; invalid when absent.
    virtual Fd snapshotDir() const = 0;

    // Changed by a reload: read at each use.
    virtual std::shared_ptr<const Config> config() const = 0;
    virtual bool keepOfflineVolumes() const noexcept = 0;
    virtual bool shuttingDown() const noexcept = 0;

    // Lock-free counters (volumes_offline, file_count, snapshot_generation).
    virtual Counters& counters() noexcept = 0;

    // The lock over everything below.
    virtual std::mutex& searchLock() noexcept = 0;
    // Search lock held.
    virtual Table& volumeTable() noexcept = 0;
    virtual index::Index& index() noexcept = 0;
    virtual tags::Table& tags() noexcept = 0;
    virtual PendingChanges& pending() noexcept = 0;
    // A volume back online asks for its root's records to be brought up to
    // date: a rescan of the root, or a reconcile of every root. Search lock held.
    virtual Status enqueueRescan(std::string_view path) = 0;
    virtual Status enqueueReconcileAll() = 0;

  protected:
    ~Host() = default;
};

}  // namespace tarnix::volumes
