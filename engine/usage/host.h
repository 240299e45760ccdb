// What the opened list, the path lookups and the information queries read of
// the engine that owns them. The engine implements it; tests may fake it.
//
// Locks: functions marked "search lock held" expect searchLock() held by the
// caller; the others take no engine lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnix::index {
class Index;
}
namespace tarnix::repo {
class Table;
}
namespace tarnix::history {
class History;
}

namespace tarnix {

class UsageStores;

// One live record, as tarnix_engine_history_lookup reports it.
struct FileInfo {
    std::uint32_t file_id = 0;
    std::uint32_t kind = 0;
    std::uint32_t flags = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::uint64_t ino = 0;
    std::string path;
};

class UsageHost {
  public:
    // Configuration fixed at creation.
    virtual std::string_view appSupport() const noexcept = 0;
    virtual bool onDisk() const noexcept = 0;
    virtual bool attach() const noexcept = 0;

    // The lock over the name index and the usage tables.
    virtual std::mutex& searchLock() noexcept = 0;
    // Search lock held.
    virtual index::Index& index() noexcept = 0;
    virtual UsageStores& usageStores() noexcept = 0;
    virtual repo::Table& repos() noexcept = 0;
    virtual const std::optional<std::string>& contextFolder() const noexcept = 0;
    // The open content store's body cap (0: its default), or 0 without a store.
    virtual std::uint64_t storeBodyCap() const noexcept = 0;

    // Lock-free counters.
    virtual std::uint32_t fileCount() const noexcept = 0;
    virtual std::uint32_t offlineVolumeCount() const noexcept = 0;

    // Root paths of the volumes that are not mounted now (at most 64). Search lock held.
    virtual Result<std::vector<std::string>> offlineVolumeRoots() = 0;
    // The watcher's rename history; null without one. It has its own lock.
    virtual history::History* renameHistory() = 0;

  protected:
    ~UsageHost() = default;
};

}  // namespace tarnix
