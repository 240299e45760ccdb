// The engine as its volume table's upkeep sees it (volumes::Host): the
// engine's configuration, index folder, search lock, index, tags, volume
// table, counters, pending changes and rescan queue. The engine owns one and
// hands it to the volumes functions (Engine::volumeHost()).
#pragma once

#include <memory>
#include <mutex>
#include <string_view>

#include "volumes/host.h"

namespace tarnix {

class Engine;

class VolumeHost final : public volumes::Host {
  public:
    explicit VolumeHost(Engine& e) noexcept : e_(e) {}
    VolumeHost(const VolumeHost&) = delete;
    VolumeHost& operator=(const VolumeHost&) = delete;

    bool onDisk() const noexcept override;
    bool attach() const noexcept override;
    Fd snapshotDir() const override;
    std::shared_ptr<const Config> config() const override;
    bool keepOfflineVolumes() const noexcept override;
    bool shuttingDown() const noexcept override;
    Counters& counters() noexcept override;
    std::mutex& searchLock() noexcept override;
    volumes::Table& volumeTable() noexcept override;
    index::Index& index() noexcept override;
    tags::Table& tags() noexcept override;
    PendingChanges& pending() noexcept override;
    Status enqueueRescan(std::string_view path) override;
    Status enqueueReconcileAll() override;

  private:
    Engine& e_;
};

}  // namespace tarnix
