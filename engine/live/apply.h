// Applying file-system events: the watcher hands over batches of at most
// kMaxApplyChunk events, and each batch is applied to the name index in one
// hold of the engine's search lock.
//
// Created and modified items go through delta::upsert, removed ones through
// delta::removeOrRefresh; the two halves of a rename are paired by file
// serial number and applied in place when the item stays in its folder
// (a file gets a new record, a folder keeps its id and its subtree), or as a
// removal and a creation otherwise. Rescans requested by the event stream
// are queued for the maintenance thread, as a full reconcile for a root that
// has no record. Every rename is recorded in the history once, as a rename.
//
// After each batch the engine's file count and the time of the last applied
// batch are refreshed, and a compaction is requested once 50,000 changes wait.
//
// No file-system call is made while the search lock is held: applyFsEvents
// first reads, in one short hold, which folders above the events have no
// record yet, then asks the file system everything the batch needs without
// the lock (FsView), and applies the batch from those answers in a second
// hold. A hung mount therefore stalls the watcher, never a search or a
// status read.
//
// Threads: applyFsEvents runs on the watcher thread, without engine locks;
// the other functions expect the caller to hold the search lock.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "core/error.h"
#include "live/delta.h"
#include "live/host.h"
#include "watch/fs_event.h"

namespace tarnix::delta {

// Sources of renames waiting for their destination within one batch.
inline constexpr std::size_t kMaxPendingSources = 256;

// The watcher's applier: takes the search lock, applies `events` in order
// and releases the lock. The first failing event ends the batch (the rest is
// dropped, changes made so far stay) and its error is returned; the file
// count, batch time and compaction request are then left as they were.
tarnix::Status applyFsEvents(live::Host& h, std::span<const FsEvent> events);
// The same, storing in `misses` how many file-system questions had to be
// asked with the lock held (answers the gathering did not foresee).
tarnix::Status applyFsEvents(live::Host& h, std::span<const FsEvent> events, std::size_t* misses);

// The same on a context the caller built while holding the search lock.
tarnix::Status applyLocked(Context& c, std::span<const FsEvent> events);

// The rename of `from` to `to`. `checkSource`: examine `from` again after an
// in-place rename (something may have taken its place).
tarnix::Status applyRename(Context& c, std::string_view from, std::string_view to,
                           bool checkSource);

}  // namespace tarnix::delta
