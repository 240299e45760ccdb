// Compaction of the pending changes into the next snapshot (compact.h).
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/fsutil.h"
#include "core/log.h"
#include "index/gen.h"
#include "index/renumber.h"
#include "index/snapshot.h"
#include "live/compact.h"
#include "live/engine_index.h"
#include "tarnix.h"
#include "usage/repo.h"
#include "usage/tags.h"

namespace tarnix::compact {
namespace {

using live::Host;
using tarnix::Error;
using tarnix::Result;
using tarnix::Status;
namespace ix = tarnix::index;
using tarnix::index::Index;
using Frozen = std::shared_ptr<const Index>;

// What one compaction takes from the engine under the first hold of the
// search lock.
// A frozen layer of at least this many records is followed by a trim of
// the heap once it is freed.
constexpr std::size_t kTrimFromRecords = 65'536;

struct Frame {
    std::uint64_t generation = 0;  // the number the new snapshot gets
    std::vector<std::uint8_t> tags;
    std::vector<std::uint8_t> repos;
    std::string cursor;
    Frozen frozen;  // read without the lock: nothing changes it while attached
    std::uint32_t pendingAtFreeze = 0;
    std::uint64_t freezeMs = 0;  // wall clock of the freeze
    // The frozen layer over its base has dead slots enough to number the
    // records anew, and no walk can run meanwhile.
    bool renumberWanted = false;
    std::optional<ix::Renumbering> numbering;  // made once the lock is released
};

// The copies and the freeze; search lock held. `mayRenumber`: the caller
// keeps walks out until the compaction ends.
Status freeze(Host& h, Frame& f, bool mayRenumber) {
    Index& idx = h.index();
    f.generation = h.generations().currentNumber() + 1;
    Result<std::vector<std::uint8_t>> tags =
        h.tags().serialize([&idx](std::uint32_t id) { return idx.isLive(id); });
    if (!tags) return tags.error();
    Result<std::vector<std::uint8_t>> repos = h.repos().serialize();
    if (!repos) return Error::OutOfMemory;
    try {
        f.cursor = h.cursorText();
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    f.tags = std::move(*tags);
    f.repos = std::move(*repos);
    idx.refreshRecents();
    // A layer a failed rollback could not merge back goes back now.
    if (Status s = idx.unfreeze(); !s) return s;
    Result<Frozen> frozen = idx.freeze();
    if (!frozen) return frozen.error();
    f.frozen = std::move(*frozen);
    f.pendingAtFreeze = h.pending().ops;
    f.freezeMs = tarnix::realtimeMs();
    if (mayRenumber) {
        const ix::KindCounts k = f.frozen->counts();
        const std::uint32_t live = k.files + k.directories + k.packages + k.symlinks;
        const std::uint32_t dead = f.frozen->base().deadSlots + f.frozen->delta().dead.count();
        f.renumberWanted = ix::worthRenumbering(dead, live);
    }
    return {};
}

// The numbering of the frozen layer over its base, and the blobs under it.
// Without the memory for it the compaction keeps every id, as before.
void makeNumbering(Frame& f) {
    Result<ix::Renumbering> numbering = ix::Renumbering::of(*f.frozen);
    if (!numbering) return;
    const auto newId = [&n = *numbering](std::uint32_t id) { return n.map(id); };
    Result<std::vector<std::uint8_t>> tags = tags::renumberBlob(f.tags, newId);
    Result<std::vector<std::uint8_t>> repos = repo::renumberBlob(f.repos, newId);
    if (!tags || !repos) return;
    f.tags = std::move(*tags);
    f.repos = std::move(*repos);
    f.numbering = std::move(*numbering);
}

// What moving the engine's tables to a new numbering needs, made before any
// of them changes; search lock held.
struct Moves {
    std::unique_ptr<ix::Index::Renumbered> index;
    tags::Table::Sets tags;
    repo::Table::RootMap roots;
};
Result<Moves> prepareMoves(Host& h, const ix::Renumbering& n) {
    const auto newId = [&n](std::uint32_t id) { return n.map(id); };
    Moves m;
    Result<std::unique_ptr<ix::Index::Renumbered>> index = h.index().renumberActive(n);
    if (!index) return index.error();
    Result<tags::Table::Sets> tags = h.tags().renumbered(newId);
    if (!tags) return tags.error();
    Result<repo::Table::RootMap> roots = h.repos().renumberedRoots(newId);
    if (!roots) return roots.error();
    m.index = std::move(*index);
    m.tags = std::move(*tags);
    m.roots = std::move(*roots);
    return m;
}

// Puts the changes of a failed compaction back: the frozen layer is merged
// into the active one, so every change since the base, those made meanwhile
// included, is in one layer again and stays pending for a later attempt. A
// layer a reindex detached is only freed.
void rollback(Host& h, Frozen& frozen) {
    {
        std::lock_guard lk(h.searchLock());
        if (h.index().frozen() == frozen.get()) {
            if (Status s = h.index().unfreeze(); !s) tlog::err("compact rollback: ", s.error());
        }
    }
    frozen.reset();  // outside the lock
}

// Whether the snapshot can be put in place in `dir`. When something else
// sits there, the compaction is done in memory (searches go on) and the
// cause is reported once, not at every later compaction.
bool snapshotPathUsable(Host& h, int dir) {
    const Status s = snapshot::checkCommitTargets(dir);
    std::atomic<bool>& blocked = h.counters().snapshot_blocked;
    if (s) {
        if (blocked.exchange(false, std::memory_order_acq_rel))
            tlog::info("snapshot: ", snapshot::kFileName, " can be saved again");
        return true;
    }
    if (!blocked.exchange(true, std::memory_order_acq_rel)) {
        tlog::err("snapshot: ", snapshot::kFileName, " or ", snapshot::kBakName,
                  " in the index folder is not a file (", s.error(),
                  "); the index is kept in memory only until it is moved away");
        h.setLastError(TARNIX_LAST_ERROR_FAILURE);
    }
    return false;
}

struct Written {
    gen::GenerationPtr generation;
    std::uint64_t bytes = 0;
};

// A snapshot that could not be written or committed. A full disk stays full
// for a while: the same failure is logged once, not at every retry, and is
// told apart in the last error, so the program can say what is kept.
void writeFailed(Host& h, const char* what, tarnix::Error e) {
    const auto code = static_cast<std::uint32_t>(e);
    if (h.counters().snapshot_write_error.exchange(code, std::memory_order_acq_rel) != code)
        tlog::err("snapshot ", what, " failed: ", e);
    h.setLastError(e == tarnix::Error::NoSpaceLeft ? TARNIX_LAST_ERROR_NO_SPACE
                                                   : TARNIX_LAST_ERROR_FAILURE);
}

// After a snapshot was written and committed: a failure before is over.
void writeSucceeded(Host& h) {
    if (h.counters().snapshot_write_error.exchange(0, std::memory_order_acq_rel) == 0) return;
    tlog::info("snapshot: saved again");
    std::uint32_t noSpace = TARNIX_LAST_ERROR_NO_SPACE;
    h.counters().last_error.compare_exchange_strong(noSpace, 0, std::memory_order_acq_rel);
}

// Writes, maps and commits the next snapshot in the index folder `dir`.
// On failure the temporary file is gone and the changes are rolled back.
Result<Written> writeFile(Host& h, int dir, Frame& f) {
    const snapshot::Blobs blobs{.cursor = f.cursor, .repos = f.repos, .tags = f.tags};
    Result<std::uint64_t> length = snapshot::writeTmp(dir, *f.frozen, f.generation, blobs,
                                                      f.numbering ? &*f.numbering : nullptr);
    if (!length) {
        writeFailed(h, "write", length.error());
        (void)tarnix::removeAt(dir, snapshot::kTmpName);
        rollback(h, f.frozen);
        return length.error();
    }
    // Hashed while it was written: only the structure is checked again.
    Result<snapshot::Mapped> mapped = snapshot::mapFile(dir, snapshot::kTmpName, false);
    if (!mapped) {
        tlog::err("snapshot remap failed: ", mapped.error());
        (void)tarnix::removeAt(dir, snapshot::kTmpName);
        rollback(h, f.frozen);
        return mapped.error();
    }
    if (Status s = snapshot::commitTmp(dir); !s) {
        writeFailed(h, "commit", s.error());
        mapped->mapping.reset();
        (void)tarnix::removeAt(dir, snapshot::kTmpName);
        rollback(h, f.frozen);
        return s.error();
    }
    writeSucceeded(h);
    // The mapping stays valid across the rename. Its pages are faulted in
    // once the frozen layer is gone (compactNow): both at once would hold
    // the changes twice, in memory and in the file's pages.
    Result<gen::GenerationPtr> g = gen::fromMapping(std::move(*mapped));
    if (!g) {
        // The committed file is loaded at the next start.
        rollback(h, f.frozen);
        return g.error();
    }
    return Written{std::move(*g), *length};
}

// Builds the next snapshot in memory (an engine without an index folder).
Result<Written> buildImage(Host& h, Frame& f) {
    const snapshot::Blobs blobs{.cursor = f.cursor, .repos = f.repos, .tags = f.tags};
    Result<snapshot::Image> image =
        snapshot::build(*f.frozen, f.generation, blobs, f.numbering ? &*f.numbering : nullptr);
    if (!image) {
        rollback(h, f.frozen);
        return image.error();
    }
    Result<snapshot::View> view = snapshot::parse(image->span());
    if (!view) {
        rollback(h, f.frozen);
        return view.error();
    }
    const std::uint64_t bytes = image->length;
    Result<gen::GenerationPtr> g = gen::fromImage(std::move(*image), *view);
    if (!g) {
        rollback(h, f.frozen);
        return g.error();
    }
    return Written{std::move(*g), bytes};
}

}  // namespace

void prefault(const snapshot::View& view) noexcept {
    const auto populate = [](const void* data, std::size_t bytes) {
        if (data == nullptr || bytes == 0) return;
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
        const auto end = reinterpret_cast<std::uintptr_t>(data) + bytes;
        if (::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_READ) == 0) return;
        // A kernel without it (before 5.14): one read a page does the same.
        for (std::uintptr_t at = begin; at < end; at += page)
            (void)*reinterpret_cast<const volatile std::uint8_t*>(
                std::max(at, reinterpret_cast<std::uintptr_t>(data)));
    };
    const auto each = [&](auto span) { populate(span.data(), span.size_bytes()); };
    // What a search reads: the posting lists, then the records and names.
    // The path table stays out: a search looks a path up only for a
    // semantic hit, a binary search touching a few pages, while the table
    // is an eighth of the file, held beside whatever the compaction has not
    // given back yet.
    each(view.trigramKeys);
    each(view.trigramOffsets);
    each(view.trigramLists);
    each(view.bigramKeys);
    each(view.bigramOffsets);
    each(view.bigramLists);
    each(view.records);
    populate(view.names.data(), view.names.size());
    each(view.topLevel);
}

Status compactNow(Host& h, bool dropDead) {
    h.counters().compact_requested.store(false, std::memory_order_release);
    bool onDiskRun = false;
    // A walk holds record ids from one batch to the next: the records are
    // numbered anew only while none runs, and none starts before the new
    // numbering is published.
    std::unique_lock<std::mutex> walks;
    if (dropDead) walks = std::unique_lock(h.writerLock(), std::try_to_lock);
    {
        std::lock_guard compaction(h.compactionLock());
        const std::uint64_t start = tarnix::monotonicNs();

        Frame f;
        {
            std::lock_guard lk(h.searchLock());
            if (Status s = freeze(h, f, walks.owns_lock()); !s) return s;
        }
        if (f.renumberWanted) makeNumbering(f);
        if (!f.numbering && walks.owns_lock()) walks.unlock();
        const std::uint64_t freezeNs = tarnix::monotonicNs() - start;

        // Searches, file-system updates and walks go on against the active layer.
        tarnix::Fd dir = h.onDisk() ? h.snapshotDir() : tarnix::Fd{};
        if (dir.valid() && !snapshotPathUsable(h, dir.get())) dir.reset();
        onDiskRun = dir.valid();
        Result<Written> written = onDiskRun ? writeFile(h, dir.get(), f) : buildImage(h, f);
        dir.reset();
        if (!written) return written.error();
        const std::uint64_t serialiseNs = tarnix::monotonicNs() - start - freezeNs;

        std::unique_lock lk(h.searchLock());
        if (h.index().frozen() != f.frozen.get()) {
            // A reindex emptied the index meanwhile: what was written describes
            // records that are gone. The file stays committed on disk.
            lk.unlock();
            f.frozen.reset();
            gen::discard(std::move(written->generation));
            tlog::warn("compact: index cleared during serialisation; gen ", f.generation,
                       " discarded");
        } else {
            const snapshot::View view = written->generation->view;
            const gen::Generation* published = written->generation.get();
            std::vector<std::uint32_t> orphans;
            std::uint32_t dropped = 0;
            if (f.numbering) {
                Result<Moves> moves = prepareMoves(h, *f.numbering);
                if (!moves) {
                    // The file on disk keeps the new numbering and is
                    // loaded at the next start; this run goes on with the
                    // old one, every change still pending.
                    lk.unlock();
                    gen::discard(std::move(written->generation));
                    rollback(h, f.frozen);
                    return moves.error();
                }
                const auto newId = [&n = *f.numbering](std::uint32_t id) { return n.map(id); };
                orphans = h.index().adoptRenumbered(std::move(moves->index));
                h.tags().adoptRenumbered(std::move(moves->tags));
                h.repos().adoptRenumbered(std::move(moves->roots), newId);
                dropped = f.numbering->oldLast() - f.numbering->kept();
            }
            h.index().publishSnapshot(view);
            h.generations().publish(std::move(written->generation));
            if (f.numbering) {
                // Appended under a folder the numbering left out: unreachable.
                for (const std::uint32_t id : orphans) (void)h.index().tombstone(id);
                h.renumbered();
            }

            tarnix::PendingChanges& p = h.pending();
            if (p.ops > f.pendingAtFreeze) {
                p.ops -= f.pendingAtFreeze;
                p.first_change_ms = f.freezeMs;
            } else {
                p.ops = 0;
                p.first_change_ms = 0;
            }
            tarnix::Counters& c = h.counters();
            c.snapshot_generation.store(f.generation, std::memory_order_release);
            c.snapshot_bytes.store(written->bytes, std::memory_order_release);
            c.file_count.store(tarnix::index::liveRecordCount(h.index()),
                               std::memory_order_release);
            c.compact_count.fetch_add(1, std::memory_order_acq_rel);
            // Appended since the freeze: their ids lie above the new snapshot's.
            const std::size_t meanwhile = h.index().delta().records.size();
            lk.unlock();
            const std::size_t frozenRecords = f.frozen->delta().records.size();
            f.frozen.reset();  // the last holder frees the layer, outside the lock
            // A large layer (the first walk's) leaves its hundreds of
            // megabytes in malloc's free lists, where nothing reuses them:
            // the records now live in the mapped snapshot. Give them back.
            if (frozenRecords >= kTrimFromRecords) ::malloc_trim(0);
            // Only now, with the layer given back, the new snapshot's pages
            // come in, so that the searches after this one take no page
            // fault for each page they read. The pin keeps the mapping alive
            // should a reindex publish another generation meanwhile.
            if (onDiskRun) {
                gen::Generation* pinned = h.generations().pin();
                if (pinned == published) prefault(pinned->view);
                h.generations().unpin(pinned);
            }

            const std::size_t records = view.records.empty() ? 0 : view.records.size() - 1;
            tlog::info("compact", onDiskRun ? "" : " (in-memory)", ": gen ", f.generation, ", ",
                       records, " records, ", written->bytes, " bytes, freeze ", freezeNs / 1'000,
                       " us, serialise ", serialiseNs / 1'000'000, " ms, total ",
                       (tarnix::monotonicNs() - start) / 1'000'000, " ms, ", meanwhile,
                       " records written meanwhile");
            if (dropped != 0)
                tlog::info("compact: records numbered anew, ", dropped,
                           " slots of deleted records dropped");
        }
    }

    // The volumes' follow-ups take the search lock per volume; the
    // compaction lock is released.
    h.compacted(onDiskRun);
    return {};
}

}  // namespace tarnix::compact
