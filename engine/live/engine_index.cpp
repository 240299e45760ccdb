#include "live/engine_index.h"

#include <algorithm>
#include <new>

#include "core/fsutil.h"
#include "usage/repo.h"
#include "usage/tags.h"

namespace tarnix::index {
namespace {

// Calls `f(id, name)` for every live top-level record, in id order. The
// layers keep no list of them beyond the base's, so every slot is looked at.
template <class F>
void forEachTopLevel(const Index& idx, F&& f) {
    const std::uint32_t last = idx.lastId();
    for (std::uint32_t id = 1; id <= last; ++id) {
        const Record* r = idx.getRaw(id);
        if (r == nullptr || r->parent != 0 || !idx.isLive(id)) continue;
        if (!f(id, idx.name(*r))) return;
    }
}

}  // namespace

gen::Generation* pinGeneration(gen::Table& generations) {
    return generations.pin();
}

void unpinGeneration(gen::Table& generations, gen::Generation* g) {
    generations.unpin(g);
}

std::uint32_t pinnedReaders(gen::Table& generations) {
    return generations.readers();
}

std::uint32_t liveRecordCount(const Index& idx) noexcept {
    const KindCounts c = idx.counts();
    return c.files + c.directories + c.packages + c.symlinks;
}

void resetSearchArena(Index& idx, std::size_t keepBytes) {
    idx.resetArena(keepBytes);
}

void clearForReindex(Index& idx, tags::Table& tags, repo::Table& repos) {
    // Freed here unless a compaction still holds it; that one then frees it.
    (void)idx.detachFrozen();
    idx.publishSnapshot(snapshot::View{});
    tags = tags::Table{};
    repos.clear();
}

Result<std::uint32_t> dropRootsNotIn(Index& idx, std::span<const std::string> roots) {
    std::vector<std::uint32_t> gone;
    bool oom = false;
    forEachTopLevel(idx, [&](std::uint32_t id, std::string_view name) {
        name = trimSlashes(name);
        const bool kept = std::any_of(roots.begin(), roots.end(),
                                      [&](const std::string& r) { return trimSlashes(r) == name; });
        if (kept) return true;
        try {
            gone.push_back(id);
        } catch (const std::bad_alloc&) {
            oom = true;
            return false;
        }
        return true;
    });
    if (oom) return Error::OutOfMemory;
    // Tombstoned after the scan: a tombstone kills records above the root.
    for (const std::uint32_t id : gone) {
        if (Status s = idx.tombstone(id); !s) return s.error();
    }
    return static_cast<std::uint32_t>(gone.size());
}

std::vector<std::string> topLevelPaths(const Index& idx) {
    std::vector<std::string> out;
    try {
        forEachTopLevel(idx, [&](std::uint32_t, std::string_view name) {
            out.emplace_back(name);
            return true;
        });
    } catch (const std::bad_alloc&) {
        // The roots found so far.
    }
    return out;
}

}  // namespace tarnix::index
