// Walk jobs: bring the name index in line with the file system below the
// configured roots (a full walk or a reconcile) or below one directory (a
// subtree rescan).
//
// A job runs on the thread that calls it, the job thread, which holds the
// engine's writer mutex for the whole call. It starts a pool of walk workers
// (workers.h) that list directories in parallel and hand back one batch per
// directory (a folder of more than kBatchEntries entries in several, one
// after another); the job thread alone applies the batches to the index, under the
// search lock, in slices of at most kApplySlice entries so that searches run
// between slices even while a directory of a million entries is applied. A
// reconcile then removes every record below the walked directories that the
// listing did not see.
//
// A job publishes no index generation: its changes wait in the active layer
// until a compaction, which a full walk asks for at its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "core/error.h"
#include "ignore/ignorefile.h"
#include "ignore/rootignore.h"
#include "index/index.h"
#include "usage/repo.h"
#include "usage/tags.h"
#include "walk/host.h"
#include "walk/workers.h"

namespace tarnix::walk {

// Entries applied per hold of the search lock.
inline constexpr std::size_t kApplySlice = 1024;
inline constexpr unsigned kMaxWorkers = 8;
inline constexpr char kWorkersEnv[] = "TARNIX_WALK_WORKERS";

// What a job changes besides the engine's own counters and status. The
// index, tags and repositories are guarded by the engine's search lock.
struct Stores {
    tarnix::index::Index* index = nullptr;   // required
    tags::Table* tags = nullptr;             // null: tags are kept nowhere, never read
    repo::Table* repos = nullptr;            // null: repositories are not tracked
    rootignore::Cache* rootCache = nullptr;  // the roots' ".tarnixignore" rules; may be null
    // The user's ignore file; held for the whole job, so a reload that
    // replaces it cannot free it under a running worker. May be null.
    std::shared_ptr<const ignorefile::RuleSet> userRules;
};

// Calls into neighbours; each may be empty.
struct Hooks {
    // Every directory a worker opened, before it reads it. Called on worker
    // threads with no lock held.
    std::function<void(std::string_view dirPath)> onDirectory;
    // Every directory the walk will list, before it is opened (the watcher
    // adds its watch here). Called on one thread of the job's own, no lock
    // held, a directory always after its parent.
    std::function<void(std::string_view dirPath)> watchFolder;
    // Probes the volume that holds root `root` (registering it when it lies
    // on a removable volume not known yet) and tells whether it is offline.
    // No lock held: a probe may block.
    std::function<bool(std::string_view root)> refreshVolume;
    // Whether `path` lies on an offline volume. No lock held.
    std::function<bool(std::string_view path)> isOfflinePath;
    // At the end of every job: bring the opened-files list in line with the
    // index. Search lock held.
    std::function<void()> resolveOpened;
    // After a full walk, before its compaction: put back the records of the
    // offline volumes that are kept. No lock held.
    std::function<void()> reimportOffline;
    // A worker found the batch queue full and waits for the job thread to
    // take batches. Called on worker threads with the queue's lock held, so
    // it must not call into the walk; tests use it to know the workers are
    // held.
    std::function<void()> onBatchQueueFull;
    // Entries per batch; 0: kBatchEntries. Tests lower it to split folders
    // of a few entries.
    std::size_t batchEntries = 0;
    // Bytes of waiting folders past which workers take the newest first;
    // 0: kDirQueueNewestFromBytes. Tests lower it to reach it with a few.
    std::size_t dirQueueNewestFromBytes = 0;
};

// Runs one job to its end on the calling thread. The caller holds the
// engine's writer mutex and has raised its walk counter. Failures are logged
// and kept in the engine's state, status message and last error.
void run(Host& e, const Stores& stores, const Hooks& hooks, const tarnix::WalkJob& job);

// The number of walk workers: `envValue` (TARNIX_WALK_WORKERS; null when
// unset) with surrounding spaces, tabs, CR and LF removed, a decimal number
// with an optional leading "+" and "_" between digits, 1 to 8 (larger values
// become 8). Unset, empty, 0, negative or unparsable: `defaultCount`.
unsigned workerCount(const char* envValue, unsigned defaultCount) noexcept;
// The logical CPU count clamped to 2..4; 4 when it cannot be read.
unsigned defaultWorkerCount() noexcept;

// The live record named `name` whose parent is `parent`, found through the
// path hash `hash` of its full path; 0 when there is none. Unlike a lookup by
// path it never builds the path, so a record under a path longer than the
// index's path buffer is still found.
std::uint32_t findChild(const tarnix::index::Index& index, std::uint64_t hash, std::uint32_t parent,
                        std::string_view name) noexcept;

}  // namespace tarnix::walk
