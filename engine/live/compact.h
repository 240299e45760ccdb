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

#include "core/error.h"
#include "index/snapshot_view.h"
#include "live/host.h"

namespace tarnix {

// Outcome of loading the snapshot at creation.
struct SnapshotLoad {
    bool loaded = false;         // a snapshot was mapped and published (state is 2)
    bool cursor_usable = false;  // its event cursors cover every configured root
};

}  // namespace tarnix

namespace tarnix::compact {

// Maps and publishes the snapshot of the engine's index folder. Never fails
// outright: problems are logged, kept in the last error (9 corrupt, 3 other)
// and reported as not loaded. Sets the state to ready when a snapshot was
// published.
tarnix::SnapshotLoad loadSnapshot(live::Host& h);

// Writes the pending changes into the next snapshot generation and publishes
// it. OutOfMemory, or the file system's error (NoSpaceLeft, IoError, ...)
// after the changes were put back. A compaction whose result a reindex made
// useless (the index was emptied while it wrote) returns ok. A compaction
// that published tells the host (Host::compacted) once the compaction lock
// is released. With `dropDead`, and no walk running (Host::writerLock, held
// then until the end), a frozen layer with many dead slots is written with
// its records numbered anew (index/renumber.h) and the engine's tables move
// over to the new ids as it is published (Host::renumbered).
tarnix::Status compactNow(live::Host& h, bool dropDead = false);

// Maps the pages of a freshly mapped snapshot's sections that searches read
// (posting lists, records, names) into the process, so that the searches
// over it do not take a page fault for each page of them (tens of milliseconds on a million
// records): after a compaction once the frozen layer it replaces is freed
// (the file is in the page cache: it was just written). A snapshot mapped
// at load needs none: checking its hash read every page through the mapping.
void prefault(const snapshot::View& view) noexcept;

}  // namespace tarnix::compact
