// What a walk job reads and changes of the engine that runs it, besides the
// stores it is handed (walk.h): the installed configuration, the state and
// status, the counters, the rescan queue and the follow-ups of a full walk.
// The engine implements it; the job calls it on the job thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine_state.h"
#include "core/error.h"
#include "core/options.h"

namespace tarnix {

// A walk job: kind 0 full walk, kind 1 reconcile (of all roots without a
// path, a subtree rescan with one).
struct WalkJob {
    enum Kind : std::uint8_t { Full = 0, Reconcile = 1 };
    std::optional<std::string> path;
    Kind kind = Full;
};

}  // namespace tarnix

namespace tarnix::walk {

class Host {
  public:
    // The installed configuration; the holder keeps it alive across a reload.
    virtual std::shared_ptr<const Config> config() const = 0;
    virtual bool onDisk() const noexcept = 0;
    virtual bool shuttingDown() const noexcept = 0;

    // State and status. The pair form sets both in one step under the status lock.
    virtual State state() const noexcept = 0;
    virtual void setState(State s) noexcept = 0;
    virtual void setState(State s, std::string_view text) = 0;
    virtual void setLastError(std::uint32_t code) noexcept = 0;
    virtual void setStatusMessage(std::string_view text) = 0;
    virtual std::string statusMessage() const = 0;
    // Calls the status callback, when there is one, with a fresh status.
    virtual void reportStatus() = 0;
    virtual Counters& counters() noexcept = 0;

    // The lock over the index and the tables below; the functions after it
    // expect it held.
    virtual std::mutex& searchLock() noexcept = 0;
    virtual PendingChanges& pending() noexcept = 0;
    virtual Status enqueueRescan(std::string_view path) = 0;
    virtual Status enqueueReconcileAll() = 0;
    // Asks the content store, when there is one, to look for new bodies.
    virtual void requestContentScan() = 0;
    // A file record was added or its size, time or inode changed: the content
    // store's change hook (content/hooks.h), as the live updates call it.
    virtual void contentChanged(std::uint32_t recordId) = 0;

    // Folds the pending changes into a new snapshot; no engine lock held.
    virtual Status compactNow() = 0;

  protected:
    ~Host() = default;
};

}  // namespace tarnix::walk
