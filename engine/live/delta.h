// The delta layer: the engine's count of changes since the last compaction,
// and the single-path operations that bring the name index in line with what
// happened at one path (a new record, a refreshed one, a removed one, or one
// replaced because its kind changed), keeping repositories, tags, the content
// store and the rename history in step.
//
// Every change of the index between two snapshots is counted here by the
// same rule (Delta::touch); the maintenance thread compacts from the count
// and its times.
//
// Threads and locks: everything here runs in a writer engine, with the
// engine's search lock held by the caller for the whole call (the event
// applier, apply.h, holds it once per chunk). Nothing here takes an engine
// lock. The history hook, the tag and repository tables and the content
// hooks are called with the search lock held. noteGitPolicyChanged takes
// the process-wide git-rules lock inside it. The engine is reached through
// live::Host (live/host.h), once per batch for its tables and once per
// event for the hooks.
//
// Errors: NoIndex (no index to change), ParentNotIndexed (insert under a
// folder without a live record), OutOfMemory (index, keys, rescan queue).
// An error stops the operation where it happens; changes made before it stay
// and stay counted. A path that cannot be examined, a path the rules
// exclude, a path outside the indexed tree and a vanished path on an offline
// volume are not errors.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/options.h"
#include "ignore/rootignore.h"
#include "index/index.h"
#include "index/record.h"
#include "live/fs_view.h"
#include "live/host.h"
#include "usage/repo.h"
#include "usage/tags.h"
#include "walk/rules.h"

namespace tarnix::delta {

namespace ix = tarnix::index;

// What Delta::insert adds.
struct NewEntry {
    std::string_view dir;   // parent folder; must have a live record
    std::string_view name;  // last path component, stored as the record's name
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::uint64_t ino = 0;
    ix::Kind kind = ix::Kind::file;
    std::uint8_t flags = 0;
};

// The engine's change count and the index it counts changes of. A view over
// the engine's PendingChanges (search lock), so the walk, the compaction and
// the status query all see one count.
class Delta {
  public:
    Delta(tarnix::PendingChanges& pending, ix::Index* index) noexcept
        : pending_(&pending), index_(index) {}

    // Counts one change now (wall clock in ms; 0 when unreadable).
    void touch() noexcept;
    // Changes since the last compaction.
    std::uint32_t pendingOps() const noexcept { return pending_->ops; }
    ix::Index* index() const noexcept { return index_; }

    // Adds a record below the live folder `e.dir`, with its keys and its
    // parent's repository id; counts one change. NoIndex, ParentNotIndexed,
    // OutOfMemory (a failure of the keys leaves the record in place).
    tarnix::Result<std::uint32_t> insert(const NewEntry& e);
    // Kills the live record at `path` (a folder with its subtree) and counts
    // one change; false, counting nothing, when the path has no live record.
    tarnix::Result<bool> remove(std::string_view path);

  private:
    tarnix::PendingChanges* pending_;
    ix::Index* index_;
};

// The trimmed path's parent folder ("/" for a top-level name), or nothing
// for "/" and for a path without "/".
std::optional<std::string_view> parentOf(std::string_view path) noexcept;

// True when `path` (compared as given) equals one of `roots` with its
// trailing "/" removed.
bool isRoot(std::span<const std::string> roots, std::string_view path) noexcept;

// What the single-path operations need of the engine, gathered once while the
// caller holds the search lock, and valid only while it keeps holding it.
struct Context {
    // Takes the host's configuration, user ignore rules and tables. The
    // engine keeps no ".tarnixignore" cache of its own: pass one when there
    // is (null: no cache is told of changed paths).
    explicit Context(live::Host& h, rootignore::Cache* ignoreCache = nullptr);
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // The hooks, the rescan queue and the volumes' offline test.
    live::Host& host;
    Delta delta;
    std::shared_ptr<const tarnix::Config> config;  // holds what `policy` points into
    walk::Policy policy;
    tags::Table* tags = nullptr;  // the engine's tag sets by record id
    repo::Table& repos;           // the engine's repositories
    tarnix::Counters& counters;   // file, repository and event counters
    bool readTags = false;        // the configuration asks for tags
    rootignore::Cache* rootCache = nullptr;

  private:
    FsView direct_;

  public:
    // Where the file-system questions go: a direct view unless the caller
    // gathered the answers before it took the search lock (apply.h).
    FsView* fs = &direct_;

    // The history hook, except for the muted entries below.
    void history(tarnix::HistoryKind kind, std::string_view from, std::string_view to) const;
    // While a rename falls back to a removal and a creation, the history
    // records the rename only: the deletion of the source and the creation
    // of the destination are muted (empty: nothing muted).
    std::string_view muteDelete;
    std::string_view muteCreate;
};

// The path rule for an item of record kind `kind` at `path` (a package is
// judged as a folder, a symbolic link without the extension test).
bool indexable(const Context& c, std::string_view path, ix::Kind kind) noexcept;

// Makes sure the folder at `path` has a record, creating missing ancestors
// from the top down (each one change, no history, no hooks, no rescan).
// Nothing when the rules exclude it, it lies outside the indexed tree, or it
// is no folder.
tarnix::Result<std::optional<std::uint32_t>> ensureDir(Context& c, std::string_view path);

// Brings the index in line with `path` after it may have been created or
// changed: removes it when it vanished (unless on an offline volume), is no
// longer indexable or can no longer be examined; adds it (and missing
// folders) when new; replaces the record when its kind changed; refreshes
// size, time, serial and flags otherwise. A ".git" entry makes its folder a
// repository root instead of getting a record. Afterwards refreshes the
// record's tags (when read) and counts activity for its repository.
tarnix::Status upsert(Context& c, std::string_view path);

// A path was reported removed: refreshes it when it exists again with that
// exact spelling, leaves it alone on a volume that just went offline, and
// removes its record otherwise.
tarnix::Status removeOrRefresh(Context& c, std::string_view path);

// For a ".git" or ".gitignore" entry: drops the cached git rules of its
// folder and queues a rescan of that folder. Other paths: nothing.
tarnix::Status noteGitPolicyChanged(Context& c, std::string_view path);

}  // namespace tarnix::delta
