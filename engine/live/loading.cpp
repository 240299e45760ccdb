// Loading the snapshot at engine creation (compact.h).
#include <sys/stat.h>

#include <mutex>
#include <string>
#include <utility>

#include "core/clock.h"
#include "core/fsutil.h"
#include "core/log.h"
#include "index/gen.h"
#include "index/snapshot.h"
#include "live/compact.h"
#include "live/engine_index.h"
#include "tarnix.h"
#include "usage/repo.h"
#include "usage/tags.h"
#include "watch/cursor.h"

namespace tarnix::compact {
namespace {

using live::Host;
using tarnix::Error;
using tarnix::Result;

// With 65 configured roots takeCursors refuses the cursor text before it looks at any of them.
constexpr std::size_t kMaxCursorRoots = 64;

// Maps the primary file, else the backup; a corrupt file of a writer is
// deleted so that it is never looked at again. `fromBackup` tells which one
// was mapped.
Result<snapshot::Mapped> mapEither(int dir, bool writer, bool& fromBackup) {
    Result<snapshot::Mapped> primary = snapshot::mapFile(dir, snapshot::kFileName, true);
    if (primary) return primary;
    // Remembered past the deletion below, because it also decides what a missing backup is
    // reported as.
    const bool primaryCorrupt = primary.error() == Error::CorruptSnapshot;
    // A folder in a snapshot's place holds no snapshot (compaction says so).
    if (!primaryCorrupt && primary.error() != Error::FileNotFound &&
        primary.error() != Error::IsDir)
        return primary.error();
    // An attached engine leaves the corrupt file in place and just goes on to the backup.
    if (primaryCorrupt && writer) {
        tlog::warn("snapshot ", snapshot::kFileName, " is corrupt; deleting");
        (void)tarnix::removeAt(dir, snapshot::kFileName);
    }

    Result<snapshot::Mapped> backup = snapshot::mapFile(dir, snapshot::kBakName, true);
    if (backup) {
        // Set only on this path, so the caller must pass the flag in as false.
        fromBackup = true;
        return backup;
    }
    switch (backup.error()) {
        case Error::FileNotFound:
        case Error::IsDir:
            // A corrupt primary without a backup is still reported as corruption, which
            // loadSnapshot records as the last error. With neither file there the answer is
            // NotFound, which it takes for a first start.
            return primaryCorrupt ? Error::CorruptSnapshot : Error::NotFound;
        case Error::CorruptSnapshot:
            if (writer) {
                tlog::warn("snapshot ", snapshot::kBakName, " is corrupt; deleting");
                (void)tarnix::removeAt(dir, snapshot::kBakName);
            }
            // Holds even when the primary was merely missing: a snapshot existed and could not be
            // used.
            return Error::CorruptSnapshot;
        default:
            return backup.error();
    }
}

// Whether the snapshot's cursor text has a line for every configured root;
// a writer then takes that text as its own and saves it as fsevents.cursor.
bool takeCursors(Host& h, int dir, std::string_view cursor) {
    const std::shared_ptr<const tarnix::Config> cfg = h.config();
    // Without the check for no roots, the loop below would pass with nothing compared.
    if (!cfg || cfg->roots.empty() || cfg->roots.size() > kMaxCursorRoots) return false;
    for (const std::string& root : cfg->roots) {
        struct stat st {};
        // A root that cannot be examined is looked up with device 0 rather than refused here.
        const std::uint64_t device =
            ::stat(root.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_dev) : 0;
        // One root without a line rejects the whole text. Every root is checked before the text is
        // appended, so a refusal here leaves the host's cursor text untouched.
        if (!watcher::cursorForRoot(cursor, root, device)) return false;
    }
    // An attached engine changes neither the host's cursor text nor the cursor file; it only
    // reports that the text covers its roots.
    if (h.attach()) return true;
    {
        std::lock_guard lk(h.searchLock());
        try {
            h.cursorText().append(cursor);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    // The search lock is released by now, so searches do not wait for this write.
    return static_cast<bool>(tarnix::writeFileAtomic(dir, watcher::kCursorFile, cursor, false));
}

}  // namespace

// Publishes the mapped snapshot first, then fills the counters, sets the state, and restores tags,
// repositories and cursors from the same view. Every failure up to the mapping returns an empty
// result before the index is touched.
tarnix::SnapshotLoad loadSnapshot(Host& h) {
    const std::uint64_t start = tarnix::monotonicNs();
    tarnix::Fd dir = h.snapshotDir();
    if (!dir) return {};
    const bool writer = !h.attach();
    if (writer) (void)tarnix::removeAt(dir.get(), snapshot::kTmpName);  // never trusted

    bool fromBackup = false;
    Result<snapshot::Mapped> mapped = mapEither(dir.get(), writer, fromBackup);
    if (!mapped) {
        switch (mapped.error()) {
            case Error::CorruptSnapshot:
                tlog::warn("snapshot corrupt; full walk");
                h.setLastError(TARNIX_LAST_ERROR_CORRUPT_SNAPSHOT);
                break;
            case Error::NotFound:  // first start
                break;
            default:
                tlog::err("snapshot load failed: ", mapped.error());
                h.setLastError(TARNIX_LAST_ERROR_FAILURE);
                break;
        }
        return {};
    }

    // The pages are in place: checking the hash read each of them through
    // the mapping.
    Result<gen::GenerationPtr> generation = gen::fromMapping(std::move(*mapped));
    if (!generation) return {};
    // View and number are copied out now because publish() below takes the generation away by
    // move.
    const snapshot::View view = (*generation)->view;  // spans into the mapping, which stays
    const std::uint64_t number = (*generation)->number;
    std::uint32_t files = 0;
    {
        // Both publications and the count share one hold of the lock, so no other holder finds the
        // index on the new view before its generation is published.
        std::lock_guard lk(h.searchLock());
        h.index().publishSnapshot(view);
        h.generations().publish(std::move(*generation));
        files = tarnix::index::liveRecordCount(h.index());
    }
    const std::uint64_t mapNs = tarnix::monotonicNs() - start;
    tarnix::Counters& c = h.counters();
    c.file_count.store(files, std::memory_order_release);
    c.snapshot_generation.store(number, std::memory_order_release);
    c.snapshot_bytes.store(view.imageLength, std::memory_order_release);
    c.launch_mmap_ns.store(mapNs, std::memory_order_release);
    h.setState(tarnix::State::Ready);

    // Slot 0 is not a record, as ids start at 1: 101 slots make 100 entries. The test for empty
    // keeps 0 - 1 from wrapping around to a huge number.
    const std::size_t entries = view.records.empty() ? 0 : view.records.size() - 1;
    const std::string message = "snapshot gen " + std::to_string(number) + " mapped (" +
                                std::to_string(entries) + " entries" +
                                (fromBackup ? ", from backup" : "") + ") in " +
                                std::to_string(mapNs / 1'000'000) + " ms";
    h.setStatusMessage(message);
    tlog::info(message);

    const std::shared_ptr<const tarnix::Config> cfg = h.config();
    {
        std::lock_guard lk(h.searchLock());
        if (cfg && cfg->index_tags) {
            const tarnix::index::Index& idx = h.index();
            // Liveness is asked of the index just published, so this must follow publishSnapshot
            // and stay under the lock. A failure is only logged; the snapshot still counts as
            // loaded.
            if (tarnix::Status s =
                    h.tags().load(view.tags, [&idx](std::uint32_t id) { return idx.isLive(id); });
                !s) {
                tlog::warn("tags: snapshot metadata unavailable: ", s.error());
            }
        }
        h.repos().restore(view.repos);
        h.repos().clearCache();
        c.repo_count.store(h.repos().count(), std::memory_order_release);
    }

    // takeCursors locks the search lock itself, and std::mutex is not recursive, so the block
    // above has to end first. If it refuses the text, the snapshot remains loaded and only the
    // cursor is reported unusable.
    return {.loaded = true, .cursor_usable = takeCursors(h, dir.get(), view.cursor)};
}

}  // namespace tarnix::compact
