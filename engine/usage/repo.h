// Git repositories: which indexed directories hold ".git", how busy each one
// is, and which one is active.
//
// A repository is identified by the record of its root directory; records
// below it carry its id in `repo_id`. Every applied file-system change inside
// a repository raises a decaying activity score (time constant 600 s). The
// active repository is the one holding the context folder, else the most
// active one of the last 30 minutes; the answer is cached for one second.
//
// Locking: the engine's search lock guards the whole table; every member
// function but count() expects the caller to hold it. count() is published
// with a release store and may be read without the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "index/index.h"

namespace tarnix::repo {

inline constexpr double kDecayMs = 600000.0;            // time constant of the score
inline constexpr std::uint64_t kCandidateMs = 1800000;  // activity window of the fallback
inline constexpr std::uint64_t kCacheMs = 1000;         // lifetime of a cached answer
inline constexpr int kContextSteps = 256;               // context folder and ancestors tried
inline constexpr std::uint64_t kWalkFutureMs =
    60000;  // a file time later than now + this is ignored

struct Repo {
    std::uint64_t last_activity_ms = 0;  // latest event or later walk file time; 0 never active
    std::uint64_t last_touch_ms = 0;     // last counted event; 0 none
    std::uint32_t root_id = 0;           // record id of the root directory
    float activity_score = 0.0f;         // decaying count of events
};

// Wall clock (CLOCK_REALTIME) in ms since 1970, rounded down; 0 when negative
// or unreadable.
std::uint64_t nowMs() noexcept;

// The score decayed to `now` (not stored): score × e^(−(now − last touch) /
// 600,000) when an event was counted before `now`, else the score unchanged.
float decayedScore(const Repo& r, std::uint64_t now) noexcept;

class Table {
  public:
    using Index = tarnix::index::Index;

    // `repo.register`: the repository id of root record `rootId`, registering
    // it when new. OutOfMemory leaves the table as it was.
    tarnix::Result<std::uint32_t> registerRoot(std::uint32_t rootId) noexcept;

    // Counts one event for the repository of live record `recordId`; ids of
    // missing or dead records, or outside any repository, are ignored.
    void touchId(const Index& index, std::uint32_t recordId, std::uint64_t now) noexcept;

    // A walk saw a file of repository `repoId` modified at `mtimeMs`: it
    // becomes the last activity when later, unless it lies more than 60 s
    // after `now`.
    void noteFileTime(std::uint32_t repoId, std::uint64_t mtimeMs, std::uint64_t now) noexcept;

    // The active repository id, or 0. `context` is the engine's context folder.
    std::uint32_t activeRepo(const Index& index, const std::optional<std::string>& context,
                             std::uint64_t now) noexcept;

    // Display name: the root record's name, or for a top-level root the last
    // component of its path ("/" gives empty). Empty for an unknown id or a
    // root that is not live. A view into the index, valid while it is unchanged.
    std::string_view nameOf(const Index& index, std::uint32_t repoId) const noexcept;

    // The JSON object `tarnix_engine_repo_info` answers, minified, keys in the
    // order repo_id, root, name, last_activity_ms, events_per_min, active.
    // NotFound for an id naming no repository, a root that is not live or
    // whose path cannot be formed; OutOfMemory.
    tarnix::Result<std::string> infoJson(const Index& index,
                                         const std::optional<std::string>& context,
                                         std::uint32_t repoId, std::uint64_t now) noexcept;

    // The root ids under the records' new ids (index/renumber.h; 0 for a
    // root the numbering left out, a repository without a live root, as
    // after its folder was deleted). renumberedRoots makes the new root map
    // beside the table (OutOfMemory), adoptRenumbered puts it and the new
    // ids in place and cannot fail.
    using IdMap = std::function<std::uint32_t(std::uint32_t)>;
    using RootMap = std::unordered_map<std::uint32_t, std::uint32_t>;
    tarnix::Result<RootMap> renumberedRoots(const IdMap& newId) const noexcept;
    void adoptRenumbered(RootMap&& byRoot, const IdMap& newId) noexcept;

    // Drops the cached active repository (context folder changed).
    void clearCache() noexcept { cacheTime_ = 0; }
    // Empties the table (reindex).
    void clear() noexcept;

    // Number of repositories; may be read without the search lock.
    std::uint32_t count() const noexcept { return count_.load(std::memory_order_acquire); }
    // Repository `id` (1..count), or null.
    const Repo* get(std::uint32_t id) const noexcept;

    // The snapshot's repositories blob: empty without repositories, else
    // "TRP1", u32 count, one 28-byte row per repository (little-endian:
    // u32 root_id, u64 last_activity_ms, u64 last_touch_ms, f32 score, u32 0).
    tarnix::Result<std::vector<std::uint8_t>> serialize() const noexcept;
    // Replaces the table from a repositories blob (snapshot loading): row i
    // becomes id i + 1. A blob shorter than its count says is logged as "repos
    // blob truncated; ignoring" and restores nothing; a blob shorter than 8
    // bytes or with another magic restores nothing silently.
    void restore(std::span<const std::uint8_t> blob) noexcept;

  private:
    bool rootLive(const Index& index, const Repo& r) const noexcept;
    void publish() noexcept;

    std::vector<Repo> list_;                                   // id n is list_[n - 1]
    std::unordered_map<std::uint32_t, std::uint32_t> byRoot_;  // root record id → repository id
    std::atomic<std::uint32_t> count_{0};
    std::uint64_t cacheTime_ = 0;  // 0: no cached answer
    std::uint32_t cachedId_ = 0;
};

// A repositories blob (Table::serialize's form) with each root under its
// new id, 0 for one left out; the rows stay, so repository ids do not
// change. A blob of another form is returned as it is (restore ignores it
// alike). OutOfMemory.
tarnix::Result<std::vector<std::uint8_t>> renumberBlob(std::span<const std::uint8_t> blob,
                                                       const Table::IdMap& newId) noexcept;

}  // namespace tarnix::repo
