// Tests only: a volumes::Host that owns what an engine would lend the volume
// functions (an index, tags, the table, counters, pending changes) and keeps
// the rescans a returning volume asks for in a list.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/fsutil.h"
#include "core/options.h"
#include "index/index.h"
#include "usage/tags.h"
#include "volumes/host.h"
#include "volumes/table.h"

namespace tarnix::volumes {

class FakeHost final : public Host {
  public:
    // The parts of `o` an engine created with it would report: index folder
    // "<app_support>/index", roots resolved by buildConfig.
    explicit FakeHost(const Options& o)
        : app_support_(o.app_support),
          on_disk_(o.onDisk()),
          attach_(o.attach),
          keep_offline_(o.keep_offline_volumes) {
        Result<Config> cfg = buildConfig(o, o.app_support);
        if (cfg) config_ = std::make_shared<const Config>(std::move(*cfg));
    }
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    bool onDisk() const noexcept override { return on_disk_; }
    bool attach() const noexcept override { return attach_; }
    Fd snapshotDir() const override {
        if (app_support_.empty()) return {};
        const std::string path = std::string(trimSlashes(app_support_)) + "/index";
        if (!attach_) (void)makeDirs(path);
        Result<Fd> dir = openPrivateDir(path);
        return dir ? std::move(*dir) : Fd{};
    }
    std::shared_ptr<const Config> config() const override { return config_; }
    bool keepOfflineVolumes() const noexcept override { return keep_offline_; }
    bool shuttingDown() const noexcept override { return false; }
    Counters& counters() noexcept override { return counters_; }
    std::mutex& searchLock() noexcept override { return lock_; }
    Table& volumeTable() noexcept override { return table_; }
    index::Index& index() noexcept override { return index_; }
    tags::Table& tags() noexcept override { return tags_; }
    PendingChanges& pending() noexcept override { return pending_; }
    Status enqueueRescan(std::string_view path) override {
        rescans_.emplace_back(std::string(path));
        return {};
    }
    Status enqueueReconcileAll() override {
        rescans_.emplace_back(std::nullopt);
        return {};
    }

    // Search lock held. An empty entry: a reconcile of every root.
    const std::vector<std::optional<std::string>>& rescans() const noexcept { return rescans_; }
    std::size_t rescansQueued() const noexcept { return rescans_.size(); }

  private:
    std::string app_support_;
    bool on_disk_;
    bool attach_;
    bool keep_offline_;
    std::shared_ptr<const Config> config_;
    Counters counters_;
    std::mutex lock_;
    Table table_;
    index::Index index_;
    tags::Table tags_;
    PendingChanges pending_;
    std::vector<std::optional<std::string>> rescans_;
};

}  // namespace tarnix::volumes
