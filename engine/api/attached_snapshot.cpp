/*
 * Brings an attached engine up to date with the snapshot file on disk. The file is mapped first
 * and compared with the engine's counters. Only one that differs becomes the index's base,
 * published under the search lock, and the counters follow last.
 */
#include "api/attached_snapshot.h"

#include <mutex>
#include <utility>

#include "index/gen.h"
#include "index/snapshot.h"
#include "live/engine_index.h"

namespace tarnix {

Status remapSnapshot(Engine& e, bool& changed) {
    changed = false;
    Fd dir = e.snapshotDir();
    if (!dir) return Error::NoSnapshot;
    Result<snapshot::Mapped> mapped = snapshot::mapFile(dir.get(), snapshot::kFileName, true);
    if (!mapped) return mapped.error();
    Counters& c = e.counters();
    if (mapped->view.generation == c.snapshot_generation.load(std::memory_order_acquire) &&
        mapped->view.imageLength == c.snapshot_bytes.load(std::memory_order_acquire)) {
        return {};  // the mapping goes with `mapped`
    }
    Result<gen::GenerationPtr> generation = gen::fromMapping(std::move(*mapped));
    if (!generation) return generation.error();
    // Both values are taken out now because the pointer is moved away when it is published.
    const snapshot::View view = (*generation)->view;
    const std::uint64_t number = (*generation)->number;
    {
        std::lock_guard lk(e.searchLock());
        e.index().publishSnapshot(view);
        e.generations().publish(std::move(*generation));
        c.file_count.store(index::liveRecordCount(e.index()), std::memory_order_release);
    }
    // An error above returns before this point, so the old pair stays and the next call tries
    // again.
    c.snapshot_generation.store(number, std::memory_order_release);
    c.snapshot_bytes.store(view.imageLength, std::memory_order_release);
    changed = true;
    return {};
}

}  // namespace tarnix
