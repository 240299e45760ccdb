#include "live/apply.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/log.h"
#include "ignore/ignorefile.h"
#include "index/canonical.h"
#include "index/path_hash.h"
#include "usage/repo.h"
#include "walk/rules.h"

namespace tarnix::delta {

using tarnix::Error;
using tarnix::Result;
using tarnix::Status;

namespace {

bool hiddenName(std::string_view name) noexcept {
    return !name.empty() && name[0] == '.';
}

std::uint8_t withHidden(std::uint8_t flags, bool hidden) noexcept {
    return static_cast<std::uint8_t>(hidden ? flags | ix::flag::hidden : flags & ~ix::flag::hidden);
}

// The tag set of a file that got a new record under its new name goes with it.
void moveTags(Context& c, std::uint32_t from, std::uint32_t to) noexcept {
    if (!c.tags) return;
    const std::optional<tags::TagSet> set = c.tags->setOf(from);
    if (!set) return;
    tags::RawTags raw;
    for (std::uint8_t i = 0; i < set->count && i < tags::kMaxTags; ++i)
        raw.push(c.tags->name(set->ids[i]));
    (void)c.tags->put(to, raw);
    (void)c.tags->put(from, tags::RawTags{});
}

// A file or symbolic link renamed within its folder: a new record under the
// new name with everything else of the old one.
bool replaceRecord(Context& c, std::uint32_t r, const ix::Record& kept, std::string_view to,
                   std::string_view name) {
    ix::Index& index = *c.delta.index();
    if (!index.tombstone(r)) return false;
    Result<std::uint32_t> added =
        index.addRecordFull(kept.parent, name, kept.kind, withHidden(kept.flags, hiddenName(name)),
                            kept.size, kept.mtime_ns, kept.ino, index.pathHasher()(to));
    if (!added) return false;
    const std::uint32_t n = *added;
    Result<ix::Record*> m = index.getMut(n);
    if (!m || !*m) return false;
    (*m)->repo_id = kept.repo_id;
    index.clearScratch();
    if (!index.emitOwnKeys(name) || !index.emitAncestorTokenKeys(kept.parent) ||
        !index.flushScratch(n)) {
        index.clearScratch();
        return false;
    }
    moveTags(c, r, n);
    return true;
}

// A folder or package renamed within its folder keeps its id, so every
// record below keeps its parent link; the subtree is filed under the new
// path. The keys of the old name stay and keep pointing at the same id.
bool renameFolder(Context& c, std::uint32_t r, const ix::Record& kept, std::string_view from,
                  std::string_view to, std::string_view name) {
    ix::Index& index = *c.delta.index();
    // The name bytes first: the writable record is not held across a growth
    // of the layer.
    Result<std::uint32_t> off = index.appendName(name);
    if (!off) return false;
    Result<ix::Record*> m = index.getMut(r);
    if (!m || !*m) return false;
    (*m)->name_off = *off;
    (*m)->name_len = static_cast<std::uint16_t>(std::min(name.size(), ix::kMaxNameLen));
    (*m)->flags = withHidden((*m)->flags, hiddenName(name));
    index.clearScratch();
    if (!index.emitOwnKeys(name) || !index.emitAncestorTokenKeys(kept.parent) ||
        !index.flushScratch(r)) {
        index.clearScratch();
        return false;
    }
    const ix::PathHashFn hash = index.pathHasher();
    index.removePath(hash(from), r);
    if (!index.putPath(hash(to), r)) return false;
    return static_cast<bool>(index.rehashSubtree(r));
}

// Tries the rename of trimmed `from` to trimmed `to` in place; false when it
// must be applied as a removal and a creation instead.
bool renameInPlace(Context& c, std::string_view from, std::string_view to) {
    ix::Index* index = c.delta.index();
    if (!index) return false;
    const std::optional<std::string_view> pf = parentOf(from);
    const std::optional<std::string_view> pt = parentOf(to);
    if (!pf || !pt || *pf != *pt) return false;
    const std::uint32_t r = index->lookupPath(from);
    if (r == 0) return false;
    const std::string_view name = ix::lastComponent(to);
    if (name.empty()) return false;
    const ix::Record kept = *index->getRaw(r);
    // A top-level record is named by its whole path; a name that the rules
    // exclude, or that turns a folder into a package or back, needs the
    // record a walk would give: a removal and a creation do that.
    if (kept.parent == 0 || !indexable(c, to, kept.kind)) return false;
    const bool folder = kept.kind == ix::Kind::directory || kept.kind == ix::Kind::package;
    if (folder && c.fs->packageDir(to) != (kept.kind == ix::Kind::package)) return false;

    if (const std::uint32_t other = index->lookupPath(to); other != 0 && other != r) {
        if (!index->tombstone(other)) return false;
    }
    switch (kept.kind) {
        case ix::Kind::file:
        case ix::Kind::symlink:
            return replaceRecord(c, r, kept, to, name);
        case ix::Kind::directory:
        case ix::Kind::package:
            return renameFolder(c, r, kept, from, to, name);
        case ix::Kind::free:
            break;
    }
    return false;
}

Status applyRescan(Context& c, const FsEvent& ev) {
    Result<std::optional<std::uint32_t>> dir = ensureDir(c, ev.path);
    if (!dir) return dir.error();
    if (*dir) return c.host.enqueueRescan(ev.path);
    if (ev.kind == FsEventKind::rescan_root && isRoot(c.policy.roots, ev.path)) {
        tlog::info("root ", tlog::Path{ev.path}, " has no record; queuing a full reconcile");
        return c.host.enqueueReconcileAll();
    }
    return {};
}

void finishBatch(Context& c) {
    tarnix::Counters& k = c.counters;
    const ix::KindCounts n = c.delta.index() ? c.delta.index()->counts() : ix::KindCounts{};
    const std::uint64_t files = std::uint64_t{n.files} + n.directories + n.packages + n.symlinks;
    k.file_count.store(static_cast<std::uint32_t>(std::min<std::uint64_t>(files, UINT32_MAX)),
                       std::memory_order_release);
    k.last_event_ms.store(tarnix::realtimeMs(), std::memory_order_release);
    if (c.delta.pendingOps() >= tarnix::kCompactAtPending)
        k.compact_requested.store(true, std::memory_order_release);
}

// After the index took a rename: activity for the destination's repository,
// and the content store moves the body. A source that has a record again
// (the move fallback refreshed it) keeps its body.
void closeRename(Context& c, std::string_view from, std::string_view to) {
    const ix::Index* index = c.delta.index();
    const std::uint32_t m = index ? index->lookupPath(to) : 0;
    if (m != 0) c.repos.touchId(*index, m, repo::nowMs());
    if (!index || index->lookupPath(from) == 0) c.host.contentRemoved(from);
    if (m != 0) c.host.contentChanged(m);
}

}  // namespace

Status applyRename(Context& c, std::string_view from, std::string_view to, bool checkSource) {
    from = ix::trimTrailingSlashes(from);
    to = ix::trimTrailingSlashes(to);
    if (c.rootCache) {
        c.rootCache->notePathChanged(from);
        c.rootCache->notePathChanged(to);
    }
    // Recorded first: whatever takes the source's place afterwards is a
    // creation that follows the rename.
    c.history(tarnix::HistoryKind::Rename, from, to);

    Status st;
    if (renameInPlace(c, from, to)) {
        c.delta.touch();
        closeRename(c, from, to);
        // Examined only now, so that the content store hears of the rename
        // before it hears of whatever took the source's place.
        if (checkSource && c.fs->exists(from)) st = upsert(c, from);
    } else {
        // The rename is the history's record of this move: the removal and
        // creation below are not a deletion and a new file.
        const std::string_view oldDelete = std::exchange(c.muteDelete, from);
        const std::string_view oldCreate = std::exchange(c.muteCreate, to);
        st = removeOrRefresh(c, from);
        if (st) st = upsert(c, to);
        c.muteDelete = oldDelete;
        c.muteCreate = oldCreate;
        closeRename(c, from, to);
    }
    return st;
}

Status applyLocked(Context& c, std::span<const FsEvent> events) {
    struct Source {
        std::uint64_t fileId = 0;
        std::string_view path;
    };
    std::array<Source, kMaxPendingSources> sources;
    std::size_t pending = 0;

    for (const FsEvent& ev : events) {
        Status st;
        switch (ev.kind) {
            case FsEventKind::created:
            case FsEventKind::modified:
                st = upsert(c, ev.path);
                break;
            case FsEventKind::removed:
                st = removeOrRefresh(c, ev.path);
                break;
            case FsEventKind::rescan_dir:
            case FsEventKind::rescan_root:
                st = applyRescan(c, ev);
                break;
            case FsEventKind::renamed_from:
                if (ev.file_id == 0 || pending == sources.size()) {
                    st = removeOrRefresh(c, ev.path);
                } else {
                    sources[pending++] = Source{ev.file_id, ev.path};
                }
                break;
            default: {  // renamed_to, and any kind the watcher does not name
                std::size_t i = 0;
                while (ev.file_id != 0 && i < pending && sources[i].fileId != ev.file_id) ++i;
                if (ev.file_id != 0 && i < pending) {
                    const std::string_view from = sources[i].path;
                    sources[i] = sources[--pending];
                    st = applyRename(c, from, ev.path, ev.check_source == 1);
                } else {
                    st = upsert(c, ev.path);
                }
                break;
            }
        }
        if (!st) return st;
    }
    // Sources whose destination never came moved out of sight.
    for (std::size_t i = 0; i < pending; ++i) {
        if (Status st = removeOrRefresh(c, sources[i].path); !st) return st;
    }
    finishBatch(c);
    return {};
}

namespace {

// Longest chain of folders without a record looked at above one event.
constexpr int kMaxMissingSteps = 64;

// What the event applier reads of the engine before it asks the file system.
struct Prepared {
    std::shared_ptr<const tarnix::Config> config;
    std::optional<ignorefile::RuleSet> userRules;  // a copy: a reload may free the engine's
    std::vector<std::string> missingDirs;          // folders ensureDir may have to create
};

// The folder ensureDir starts from for `ev` (nothing when it does not ask).
std::optional<std::string_view> ensureStart(const FsEvent& ev) noexcept {
    const std::string_view path = ix::trimTrailingSlashes(ev.path);
    if (ev.kind == FsEventKind::rescan_dir || ev.kind == FsEventKind::rescan_root) return path;
    return parentOf(path);
}

// Under the search lock, briefly: the configuration, a copy of the user's
// ignore rules and the folders above the events that have no record yet.
tarnix::Status prepare(live::Host& h, std::span<const FsEvent> events, Prepared& out) {
    out.config = h.config();
    std::lock_guard lk(h.searchLock());
    try {
        if (const ignorefile::RuleSet* rules = h.userIgnoreRules()) out.userRules = *rules;
        const ix::Index& index = h.index();
        for (const FsEvent& ev : events) {
            std::optional<std::string_view> dir = ensureStart(ev);
            for (int steps = 0; dir && steps < kMaxMissingSteps; ++steps) {
                if (index.lookupPath(*dir) != 0) break;
                if (std::find(out.missingDirs.begin(), out.missingDirs.end(), *dir) ==
                    out.missingDirs.end())
                    out.missingDirs.emplace_back(*dir);
                dir = parentOf(*dir);
            }
        }
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    return {};
}

// Asks what the delta layer will ask of `path`, in its order: whether it
// exists, then its stat, then the rules for that kind, then its tags.
void gatherPath(FsView& fs, const walk::Policy& policy, bool readTags, std::string_view path) {
    if (!isRoot(policy.roots, path) && !fs.exists(path)) return;
    const std::optional<PathStat> st = fs.stat(path);
    if (!st || !fs.indexable(policy, path, entryKindOf(st->kind))) return;
    if (readTags) (void)fs.tags(path);
}

// Without engine locks: everything applying `events` will ask of the file
// system, in event order. A ".git" or ".gitignore" event drops the cached
// git rules of its folder here as well, so that the paths after it are
// judged by the new rules, as the applier would judge them.
void gather(FsView& fs, const Prepared& p, std::span<const FsEvent> events) {
    static const tarnix::Config kEmpty{};
    const tarnix::Config& cfg = p.config ? *p.config : kEmpty;
    const walk::Policy policy =
        walk::policyFor(cfg, p.userRules ? &*p.userRules : nullptr, nullptr);
    for (const std::string& dir : p.missingDirs) {
        if (fs.indexable(policy, dir, walk::EntryKind::Directory)) (void)fs.stat(dir);
    }
    for (const FsEvent& ev : events) {
        const std::string_view path = ix::trimTrailingSlashes(ev.path);
        const std::string_view name = ix::lastComponent(path);
        if (name == ".git" || name == ".gitignore") {
            if (const std::optional<std::string_view> parent = parentOf(path))
                (void)ignorefile::forgetGit(*parent);
        }
        if (ev.kind == FsEventKind::rescan_dir || ev.kind == FsEventKind::rescan_root) continue;
        gatherPath(fs, policy, cfg.index_tags, path);
    }
    fs.seal();
}

}  // namespace

Status applyFsEvents(live::Host& h, std::span<const FsEvent> events) {
    return applyFsEvents(h, events, nullptr);
}

Status applyFsEvents(live::Host& h, std::span<const FsEvent> events, std::size_t* misses) {
    FsView fs(FsView::Mode::gather);
    {
        Prepared p;
        if (Status st = prepare(h, events, p); !st) return st;
        gather(fs, p, events);
    }
    std::lock_guard lk(h.searchLock());
    Context c(h);
    c.fs = &fs;
    Status st = applyLocked(c, events);
    if (misses) *misses = fs.misses();
    return st;
}

}  // namespace tarnix::delta
