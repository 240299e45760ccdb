// Tests only: a UsageHost without an engine. It owns a name index, the usage
// stores and the repository table; the test fills them and sets what the
// other answers say.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/index.h"
#include "usage/history.h"
#include "usage/host.h"
#include "usage/opened.h"
#include "usage/repo.h"

namespace tarnix::usagetest {

class FakeUsageHost final : public UsageHost {
  public:
    std::string_view appSupport() const noexcept override { return app_support; }
    bool onDisk() const noexcept override { return on_disk; }
    bool attach() const noexcept override { return false; }
    std::mutex& searchLock() noexcept override { return lock; }
    index::Index& index() noexcept override { return idx; }
    UsageStores& usageStores() noexcept override { return stores; }
    repo::Table& repos() noexcept override { return repo_table; }
    const std::optional<std::string>& contextFolder() const noexcept override { return context; }
    std::uint64_t storeBodyCap() const noexcept override { return body_cap; }
    std::uint32_t fileCount() const noexcept override {
        return file_count.load(std::memory_order_acquire);
    }
    std::uint32_t offlineVolumeCount() const noexcept override {
        return offline_roots.empty() ? 0 : 1;
    }
    Result<std::vector<std::string>> offlineVolumeRoots() override { return offline_roots; }
    history::History* renameHistory() override { return history; }

    // Adds a live record below `parent` (0: a top-level path) and returns its id.
    std::uint32_t add(std::uint32_t parent, std::string_view name,
                      index::Kind kind = index::Kind::file, std::int64_t mtimeNs = 0) {
        const Result<std::uint32_t> id = idx.addRecordFull(parent, name, kind, 0, 0, mtimeNs, 0, 0);
        return id ? *id : 0;
    }

    std::string app_support;
    bool on_disk = false;
    std::mutex lock;
    index::Index idx;
    UsageStores stores;
    repo::Table repo_table;
    std::optional<std::string> context;
    std::uint64_t body_cap = 0;
    std::atomic<std::uint32_t> file_count{0};
    std::vector<std::string> offline_roots;  // a non-empty list: one volume is away
    history::History* history = nullptr;
};

}  // namespace tarnix::usagetest
