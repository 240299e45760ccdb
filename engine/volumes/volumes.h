// Removable volumes: which configured roots lie on a volume, whether each is
// online, and what happens to a root's records while its volume is away.
//
// With keep_offline_volumes on, an offline volume's records stay in the
// index (searches report them with the `offline` flag, walks and the watcher
// leave them alone); with it off they are dropped the moment the volume is
// seen to be gone and come back through the rescan queued when it returns.
//
// Probing a root (stat, the mount table, udev) can block for a long time on a
// dead network mount, so it never happens under the search lock: the caller
// copies the roots under the lock, releases it, probes, and takes the lock
// again to apply each answer. An Unavailable probe (the mount table could not
// be read) leaves the volume as it is.
//
// Locks: "search lock held" functions expect Host::searchLock(); the others
// take it themselves and must be called without it. Polls are serialised by
// the table's poll lock, saves by its save lock (both before the search lock).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/volumes/volume_probe.h"
#include "volumes/host.h"
#include "volumes/table.h"

namespace tarnix::volumes {

// What a check of one path found.
enum class Refresh : std::uint8_t {
    Untracked = 0,  // not on a tracked volume, or could not be registered
    Online = 1,
    Offline = 2,
};

// ---- engine seam entries ---------------------------------------------------

// At creation: reads volumes.json from the index folder (writer and attached
// engines with their index on disk) into an empty table, every volume
// offline; sets up the Linux probe for a writer engine. An invalid file is
// logged as "volumes.json unreadable: <error>" and leaves the table empty.
void load(Host& host);

// Refreshes every volume of the table and then every configured root not in
// it (registering roots found on a tracked volume), then saves the table.
// Maintenance thread (at most every 2 s) and watcher thread (at once on a
// mount, unmount or root-changed event). No lock held.
void pollNow(Host& host);

// After a configuration reload: forgets the volumes whose root is none of
// `roots`, keeping the order of the rest. Search lock held.
void retainRoots(Host& host, std::span<const std::string> roots);

// Writes volumes.json when the table changed since the last save (tmp file
// and rename). Failures are silent and retried at the next save. No lock held.
void saveIfDirty(Host& host);

// The table as volumes.json text (file counts of online volumes recounted
// first). Search lock held. OutOfMemory only.
tarnix::Result<std::string> toJsonLocked(Host& host);

// Roots of the offline volumes, table order (at most 64). Search lock held.
tarnix::Result<std::vector<std::string>> offlineRoots(Host& host);

// ---- checks for walks and the event applier --------------------------------

// Probes `path` (a root) and applies the answer: registers it when it lies on
// a tracked volume not yet known, takes a known volume offline or back
// online. `fromWalk` suppresses the rescan a returning volume otherwise
// queues (the walk is about to cover the root). No lock held.
Refresh refresh(Host& host, std::string_view path, bool fromWalk);

// Whether the first volume whose root holds `path` is offline after a fresh
// probe of that root (which may take it offline or bring it back). No lock held.
bool isOfflinePath(Host& host, std::string_view path);

// For a path that has just vanished: whether the first volume whose root
// holds it is offline. Answered without probing: from the table, and for a
// volume the table has online, from the mount table (the mount that held the
// root is gone: the volume goes offline now). Search lock held.
bool missingPathIsOfflineLocked(Host& host, std::string_view path);

// ---- parts of a refresh (search lock held) ---------------------------------

// Marks `v` offline and keeps or drops its records.
void goOffline(Host& host, Volume& v);
// Removes the root's record and its subtree from the index.
void dropRecords(Host& host, std::string_view root);
// Live files and packages under the root's record.
std::uint32_t countUnder(Host& host, std::string_view root);
// Applies one probe answer for `root` (what refresh() does after probing).
// `mayRegister` false: an unknown root is not registered.
Refresh applyProbeLocked(Host& host, std::string_view root,
                         const tarnix::Result<tarnix::platform::VolumeInfo>& probe, bool fromWalk,
                         bool mayRegister = true);

// Stores the number of offline volumes in the engine's counters.
void storeOfflineCount(Host& host);
// Stores the number of live records (all kinds) in the engine's counters.
void storeFileCount(Host& host);

// Replaces the probe (tests use tarnix::platform::FakeVolumeProbe). `check` answers
// missingPathIsOfflineLocked's mount question; empty: never asked.
void useProbe(Host& host, std::shared_ptr<const tarnix::platform::VolumeProbe> probe,
              MountCheck check);

}  // namespace tarnix::volumes
