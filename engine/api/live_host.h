// The engine as the live-update layer sees it (live::Host): its tables, its
// counters and status, and the hooks a change of the index calls (the rename
// history, the content store, the volumes' offline test, the rescan queue).
// A LiveHost lives for one call of the layer; the functions below are what
// the engine's seams table points at.
#pragma once

#include <span>

#include "live/compact.h"
#include "live/host.h"
#include "watch/fs_event.h"

namespace tarnix {

class Engine;

class LiveHost final : public live::Host {
  public:
    explicit LiveHost(Engine& e) noexcept : e_(e) {}

    std::shared_ptr<const Config> config() const override;
    const ignorefile::RuleSet* userIgnoreRules() const noexcept override;
    bool onDisk() const noexcept override;
    bool attach() const noexcept override;
    Fd snapshotDir() const override;

    std::mutex& searchLock() noexcept override;
    std::mutex& compactionLock() noexcept override;
    std::mutex& writerLock() noexcept override;

    index::Index& index() noexcept override;
    PendingChanges& pending() noexcept override;
    tags::Table& tags() noexcept override;
    repo::Table& repos() noexcept override;
    std::string& cursorText() noexcept override;
    gen::Table& generations() noexcept override;

    Counters& counters() noexcept override;
    void setState(State s) noexcept override;
    void setLastError(std::uint32_t code) noexcept override;
    void setStatusMessage(std::string_view text) override;

    void recordHistory(HistoryKind kind, std::string_view first, std::string_view second) override;
    void contentChanged(std::uint32_t recordId) override;
    void contentRemoved(std::string_view path) override;
    bool missingPathIsOffline(std::string_view path) override;
    Status enqueueRescan(std::string_view path) override;
    Status enqueueReconcileAll() override;

    // Saves the volume table, and after a snapshot written to disk with
    // offline volumes kept, each mounted volume's record file.
    void compacted(bool wroteFile) override;
    // The usage stores forget their record ids; a content store this engine
    // indexes itself looks its queue of records over by a scan.
    void renumbered() override;

  private:
    Engine& e_;
};

namespace live {

// The snapshot and watcher seams on the engine.
SnapshotLoad loadSnapshot(Engine& e);
// `dropDead`: the compaction may leave the records of deleted files out
// (the maintenance thread's, with no walk running).
Status compactNow(Engine& e, bool dropDead);
Status applyFsEvents(Engine& e, std::span<const delta::FsEvent> events);

}  // namespace live

}  // namespace tarnix
