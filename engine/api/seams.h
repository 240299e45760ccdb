// The engine's calls into the subsystems it drives but does not implement.
//
// Engine::create takes one Seams table; production engines use defaultSeams()
// and tests pass a copy with fakes. Each entry is a plain function; a
// subsystem plugs in by pointing its entry in defaultSeams() (seams.cpp) at
// its own function, replacing the default there. Defaults behave as "this
// subsystem is not built": nothing loaded, nothing to walk, stores
// unavailable, empty answers.
//
// Locks: an entry marked "search lock held" is called with
// Engine::searchLock() held and must not take it; every other entry is called
// without engine locks and takes what it needs itself (writer mutex before
// search lock; search lock before the generation lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/embedder.h"
#include "core/error.h"
#include "core/thread.h"
#include "live/compact.h"
#include "search/search_run.h"
#include "tarnix.h"
#include "usage/host.h"
#include "walk/host.h"

// Subsystem types the engine only holds by pointer.
namespace tarnix::search {
struct Extra;
struct QueryVectors;
}  // namespace tarnix::search
namespace tarnix::gen {
struct Generation;
}
namespace tarnix::content {
class Content;
}
namespace tarnix::semantic {
class Store;
}
namespace tarnix::history {
class History;
}
namespace tarnix::delta {
struct FsEvent;
}

namespace tarnix {

class Engine;

struct WatcherStatus {
    std::uint64_t last_activity_ms =
        0;  // wall clock of its last non-empty batch; 0 without a watcher
    std::uint32_t history_events = 0;  // rename-history events held; 0 without a history
    bool watch_limit = false;          // the watch limit leaves folders unwatched
};

struct ContentCounts {
    std::uint32_t files = 0;    // bodies in the store
    std::uint32_t pending = 0;  // bodies queued
    bool busy = false;          // indexer working or a scan requested
};

// What the indexing helper adds to its content indexer (Options::
// helper_rules): content roots and exclusions that narrow which bodies may
// be stored, and PDFs whose text the main program extracts. Called from the
// indexer thread; must outlive the engine.
class HelperContentRules {
  public:
    virtual ~HelperContentRules() = default;
    // Whether the body of the file at `path` may be stored; a path refused
    // here is treated like a secret name (never read, a stored body removed).
    virtual bool allowed(std::string_view path) = 0;
    // Asks for the text of the PDF at `path` (newly noticed with its stamp;
    // never holds a line break). Called without engine locks.
    virtual void requestPdf(std::string_view path) = 0;
};

struct Seams {
    // Query language and search run.
    struct Search {
        // Parses the user's ignore file (empty: none) and copies the named scopes.
        Result<search::Extra*> (*extraInit)(std::string_view ignoreFile,
                                            std::span<const std::string> scopeNames,
                                            std::span<const std::string> scopePaths);
        void (*extraDeinit)(search::Extra*);
        // Runs one query; search lock held, query arena already reset.
        // `vectors`: its sem: atoms embedded before the lock was taken.
        Result<SearchRun> (*run)(Engine&, std::string_view query,
                                 const search::QueryVectors* vectors);
    } search;

    // Name index and its generations.
    struct Index {
        // Pins the current generation (null when none is published); takes the generation lock.
        gen::Generation* (*pin)(Engine&);
        void (*unpin)(Engine&, gen::Generation*);
        // Pins held on the current and retired generations; takes the generation lock.
        std::uint32_t (*readers)(Engine&);
        // Resets the search arena, keeping at most `keepBytes` of it; search lock held.
        void (*resetArena)(Engine&, std::size_t keepBytes);
        // Before a reindex: drops the frozen layer, publishes an empty base, clears
        // the tags and repository tables; search lock held.
        void (*clearForReindex)(Engine&);
        // Tombstones every live top-level record whose path equals none of
        // `roots`, with its subtree; returns how many; search lock held.
        Result<std::uint32_t> (*dropRootsNotIn)(Engine&, std::span<const std::string> roots);
        // Paths of the live top-level records (an attached engine's roots); search lock held.
        std::vector<std::string> (*topLevelPaths)(Engine&);
    } index;

    // Snapshot loading and compaction.
    struct Snapshot {
        // Maps snapshot.trnx or its backup and publishes it; never fails outright.
        SnapshotLoad (*load)(Engine&);
        // Folds pending changes into a new snapshot; takes the compaction lock.
        // `dropDead`: it may leave the records of deleted files out (the
        // caller holds no writer mutex).
        Status (*compactNow)(Engine&, bool dropDead);
    } snapshot;

    // Walk jobs: run to the end on the calling thread; writer mutex held,
    // walk counter already raised. Sets the engine state and message itself.
    struct Walk {
        void (*runJob)(Engine&, const WalkJob&);
    } walk;

    // File-system watcher with its rename history.
    struct Watcher {
        void (*start)(Engine&);  // logs its own outcome; the engine runs on without one
        // Watches a folder inside a root from now on; the walk calls it for
        // every folder it lists. Unavailable without a watcher.
        Status (*registerDirectory)(Engine&, std::string_view dir);
        // The event applier the watcher hands each batch to, without engine
        // locks (it takes the search lock itself); null: no live updates.
        Status (*apply)(Engine&, std::span<const delta::FsEvent> events);
        void (*stop)(Engine&);       // joins the watcher thread
        void (*flushSync)(Engine&);  // applies pending events now
        WatcherStatus (*status)(Engine&);
        void (*recordHistory)(Engine&, HistoryKind, std::string_view first,
                              std::string_view second);
        // The rename history the watcher keeps; null without a watcher. It
        // has its own lock, taken after the search lock when both are held.
        history::History* (*history)(Engine&);
    } watcher;

    // Removable volumes.
    struct Volumes {
        void (*load)(Engine&);  // volumes.json at creation; logs an unreadable file
        void (*poll)(Engine&);  // maintenance thread, at most every 2 s
        // After a reload: forget volumes whose root is none of `roots`; search lock held.
        void (*retainRoots)(Engine&, std::span<const std::string> roots);
        void (*saveIfDirty)(Engine&);  // at shutdown and after every compaction
        // After every compaction, when offline volumes are kept and the index
        // is on disk: writes the record file of each mounted volume, stamped
        // with the then current generation; logs its own failures. Takes the
        // search lock per volume.
        void (*exportOnline)(Engine&);
        Result<std::string> (*json)(Engine&);  // the table as JSON; search lock held
        // Root paths of the volumes that are not mounted now (at most 64);
        // search lock held.
        Result<std::vector<std::string>> (*offlineRoots)(Engine&);
    } volumes;

    // Full-text content store.
    struct Content {
        // Writable store with its indexer thread; bodyCap 0 means 2 MiB.
        Result<content::Content*> (*open)(Engine&, std::string_view appSupport, bool onDisk,
                                          std::uint64_t bodyCap);
        // The store another process writes; FileNotFound while it does not exist.
        Result<content::Content*> (*openReadOnly)(Engine&, std::string_view appSupport);
        void (*close)(content::Content*);        // stops its indexer thread
        void (*requestScan)(content::Content*);  // never blocks
        ContentCounts (*counts)(content::Content*);
        // Change hooks of the delta layer: a record added or changed, a path removed.
        void (*changed)(Engine&, std::uint32_t recordId);
        void (*removed)(Engine&, std::string_view path);

        // The indexing helper's side of a writable store. Each queues work for
        // the indexer thread and never waits for indexing. Paths come
        // without trailing "/".
        void (*pushChanged)(content::Content*, std::string_view path);  // check and index
        void (*pushRemoved)(content::Content*, std::string_view path);  // with its subtree
        // The text the main program extracted from a PDF, or (enqueueSkip) none.
        void (*enqueueText)(content::Content*, std::string_view path, std::int64_t mtimeNs,
                            std::uint64_t size, std::string_view text);
        void (*enqueueSkip)(content::Content*, std::string_view path, std::int64_t mtimeNs,
                            std::uint64_t size);
        // The next scan forgets which PDFs were asked for and asks again.
        void (*forgetPdfRequests)(content::Content*);
    } content;

    // Vector store.
    struct Semantic {
        Result<semantic::Store*> (*open)(std::string_view appSupport, bool onDisk,
                                         std::uint64_t dim);
        // The store the helper writes; FileNotFound when missing, DimMismatch when
        // made for another model or dimension than `e`.
        Result<semantic::Store*> (*openReadOnly)(std::string_view appSupport,
                                                 const semantic::Embedder& e);
        void (*close)(semantic::Store*);
        std::uint32_t (*vectorCount)(semantic::Store*);
    } semantic;

    // Usage data and information queries behind the C interface.
    struct Usage {
        void (*frecencyOpen)(Engine&);   // at creation; logs its own failures
        void (*frecencyClose)(Engine&);  // at shutdown
        // Each answers an error; the C interface maps it to the codes its
        // function lists in tarnix.h (record_open: OutOfMemory 2, other 3).
        Status (*recordOpen)(Engine&, std::string_view path);
        // `knownAs`: the path the caller knows the record by (recordKnownAs).
        Result<std::string> (*history)(Engine&, std::uint32_t fileId, std::string_view knownAs);
        Result<FileInfo> (*historyLookup)(Engine&, std::string_view path);
        Result<std::string> (*contentSnippets)(Engine&, std::uint32_t fileId,
                                               std::string_view knownAs, std::string_view query);
        Result<std::string> (*repoInfo)(Engine&, std::uint32_t repoId);
        // The context folder changed (drop the cached active repository); search lock held.
        void (*contextChanged)(Engine&);
    } usage;

    // Period of the maintenance tick. Tests stretch it to drive ticks by hand.
    unsigned tick_ms = 250;

    // Starts the engine's own threads (the start-up walk, the maintenance
    // thread). Tests make it refuse.
    Result<Thread> (*startThread)(const char* name, std::size_t stackBytes, std::size_t guardBytes,
                                  std::function<void()> body) = Thread::start;
};

// The table production engines use.
const Seams& defaultSeams() noexcept;

}  // namespace tarnix
