// Snapshot loading and compaction: how a writer engine's name index moves
// between the mapped snapshot file and the delta layers in memory.
//
// loadSnapshot runs once while the engine is created, before any engine
// thread exists: it maps "snapshot.trnx" (or, when that is missing or
// corrupt, "snapshot.trnx.bak"), publishes it as the first generation and
// restores the tags, repositories and event cursors the file carries.
//
// compactNow folds the pending changes into the next snapshot while searches,
// file-system updates and walks go on. It freezes the active delta layer under
// the search lock, writes, syncs, maps and commits the file without it, and
// publishes the new generation under the search lock again. Whatever fails,
// the changes stay in the index and stay pending (the frozen layer is merged
// back); a crash at any instant leaves the previous snapshot, its backup, or
// the new snapshot on disk, each checked by its payload hash at the next load.
//
// Files in the index folder around one compaction of generation G:
//   before        snapshot.trnx = G, .bak = G-1
//   written       .tmp = G+1, complete and synced (a leftover one is deleted
//                 at the next load, never trusted)
//   committed     snapshot.trnx = G+1, .bak = G, no .tmp
//
// Locks: compactNow takes the compaction lock for its whole run, and the
// search lock twice inside it (the generation lock inside that). Callers: the
// maintenance thread, the walk-job thread after a full walk, and the engine's
// shutdown; never an attached engine.
#pragma once

#include "api/engine.h"
#include "core/error.h"
#include "api/seams.h"

namespace tarnix::compact {

// Maps and publishes the snapshot of the engine's index folder. Never fails
// outright: problems are logged, kept in the last error (9 corrupt, 3 other)
// and reported as not loaded. Sets the state to ready when a snapshot was
// published.
tarnix::SnapshotLoad loadSnapshot(tarnix::Engine& e);

// Writes the pending changes into the next snapshot generation and publishes
// it. OutOfMemory, or the file system's error (NoSpaceLeft, IoError, ...)
// after the changes were put back. A compaction whose result a reindex made
// useless (the index was emptied while it wrote) returns ok.
tarnix::Status compactNow(tarnix::Engine& e);

}  // namespace tarnix::compact
