// Opened files: the frecency store the engine owns, the short list of the
// files the user is most likely to open again, and the path lookups behind
// tarnix_engine_record_open, tarnix_engine_history and
// tarnix_engine_history_lookup.
//
// The opened list holds at most 30 {path, record id} entries, best first. With
// a frecency store it is rebuilt from the store's rows (syncOpened) after every
// recorded open, and by resolveOpened when the store changed, the engine's file
// count changed or a minute passed. Without a store (it could not be made at
// all) it is a plain list of the last 30 opened paths, newest first.
//
// Record ids: an entry's or a row's id follows its file through renames, but
// ids start over when the index is rebuilt from scratch (reindex). The reindex
// calls UsageStores::forgetIds() while it empties the index, so no id
// remembered before it is ever handed to an unrelated file; each is found
// again through its path.
//
// Locking: UsageStores and every function marked "search lock held" expect the
// caller to hold UsageHost::searchLock(). The others take what they need
// themselves; the history lock and the search lock are held one after the
// other, never together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "index/index.h"
#include "usage/frecency.h"
#include "usage/host.h"

namespace tarnix {

inline constexpr std::size_t kOpenedMax = 30;             // entries of the opened list
inline constexpr std::size_t kOpenedScan = 120;           // best rows looked at per rebuild
inline constexpr std::uint64_t kOpenedMaxAgeMs = 60'000;  // a list older than this is rebuilt
inline constexpr std::size_t kMaxOfflineRoots = 64;       // offline volume roots considered
inline constexpr std::size_t kMaxParentSteps = 512;       // parent links followed upward

// One entry of the opened list.
struct Opened {
    std::string path;
    std::uint32_t file_id = 0;  // record id; 0 while the path is not indexed
};

// The engine's frecency store (possibly absent) and the opened list built from
// it. Search lock.
class UsageStores {
  public:
    using Index = index::Index;

    frecency::Store* frecency() const noexcept { return store_.get(); }
    // Installs (or, with null, closes) the store; the list is rebuilt at its next use.
    void setFrecency(std::unique_ptr<frecency::Store> store) noexcept;

    std::span<const Opened> opened() const noexcept { return list_; }
    // True when record `id` is one of the opened list's entries (0 never is).
    bool isOpened(std::uint32_t id) const noexcept;

    // The frecency score of record `id` (0 when its path was never opened or
    // there is no store), confirmed by the record's current path: what ranking adds.
    float frecencyOf(const Index& index, std::uint32_t id) const noexcept;

    // Forgets every remembered record id (the store's rows and the list's
    // entries); called when the index is emptied for a reindex.
    void forgetIds() noexcept;

    // An open of `path` (record `id`, 0 when not indexed) without a store: the
    // entry moves to the front, or a new one is put there and the list is cut
    // to 30. OutOfMemory leaves the list as it was.
    Status noteOpen(std::string_view path, std::uint32_t id);

    // Rebuilds the list from the store's rows: rows scored with the store's
    // reference time, best first (then later last open, then later sequence),
    // at most 120 of them looked at, rows whose path is not indexed skipped.
    // `fileCount` and `nowMs` are remembered for rebuild(). OutOfMemory keeps
    // the old list. Without a store it does nothing.
    Status sync(const Index& index, std::uint32_t fileCount, std::uint64_t nowMs);

    // Brings the list up to date: without a store resolves entries still
    // without an id; with one rebuilds when the store, the file count or the
    // minute changed. A failed rebuild is logged and keeps the old list.
    void resolve(const Index& index, std::uint32_t fileCount, std::uint64_t nowMs);

  private:
    std::unique_ptr<frecency::Store> store_;
    std::vector<Opened> list_;
    std::uint64_t builtVersion_ = 0;    // store version of the last rebuild
    std::uint32_t builtFileCount_ = 0;  // engine file count then
    std::uint64_t builtMs_ = 0;         // and the time of it
};

// ---- the owner's side (usage/host.h) ---------------------------------------------------------

// Engine creation: the writer's store ("<app support>/frecency.db", else in
// memory) or the attached engine's read-only one; failures are logged and
// leave the engine without a store.
void openFrecency(UsageHost& e);
// Engine shutdown: closes the store and empties the list.
void closeFrecency(UsageHost& e);

// tarnix_engine_record_open after its argument checks: records the open in the
// store and rebuilds the list (or updates the plain list without a store).
// OutOfMemory, or SqliteBind / SqliteStep when the store failed.
Status recordOpen(UsageHost& e, std::string_view path);

// The opened list brought up to date with the engine's file count and the
// current time. Search lock held.
void resolveOpened(UsageHost& e);
// The list rebuilt from the store's rows now. Search lock held.
Status syncOpened(UsageHost& e);

// Record ids of the roots of the volumes that are not mounted (at most 64),
// found through their paths. Search lock held.
Result<std::vector<std::uint32_t>> offlineRootIds(UsageHost& e);

// The information of live record `id`, with the `offline` flag added when it
// lies at or under the root of an offline volume. NotFound for a missing or
// dead record, OutOfMemory, or the path builder's error. fileInfo takes the
// search lock; fileInfoLocked expects it held.
Result<FileInfo> fileInfo(UsageHost& e, std::uint32_t id);
Result<FileInfo> fileInfoLocked(UsageHost& e, std::uint32_t id);

// The record a caller knows as `id` at `path` (a search hit's): `id` while
// it still names that path, else the live record at `path`, 0 when there is
// none. A compaction that drops deleted records numbers the others anew
// (index/renumber.h), so an id held since may name another file now. An
// empty `path` takes `id` as it is. Search lock held.
std::uint32_t recordKnownAs(const index::Index& index, std::uint32_t id,
                            std::string_view path) noexcept;
// fileInfo of the record recordKnownAs finds; takes the search lock.
Result<FileInfo> fileInfoKnownAs(UsageHost& e, std::uint32_t id, std::string_view path);

// tarnix_engine_history: the lineage JSON of live record `fileId` (known at
// `path`, as recordKnownAs).
// Unavailable without a rename history, NotFound, OutOfMemory, or the path
// builder's error when the record's path cannot be formed.
Result<std::string> historyJson(UsageHost& e, std::uint32_t fileId, std::string_view path = {});

// The path the history is asked about for `path`: an absolute path resolved by
// the file system, else through its nearest ancestor that resolves; a
// relative path unchanged.
std::string historyCanonical(std::string_view path);

// tarnix_engine_history_lookup: the record `path` refers to now, following
// renames. A path the history followed to a file the index does not hold gives
// an info with only the path set. Unavailable, NotFound, OutOfMemory.
Result<FileInfo> historyLookup(UsageHost& e, std::string_view path);

}  // namespace tarnix
