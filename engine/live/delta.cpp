/*
 * Brings the in-memory index in line with the file system, one path at a time. A path enters
 * through upsert or removeOrRefresh, which pass it to the ignore cache and the git check, then
 * look at what is on disk now and add, update or tombstone its record. Missing parent folders are
 * added first by ensureDir, because insert refuses an entry whose parent has no record. A Context
 * carries what the steps share: host, index, tags, repositories and indexing policy. Changes are
 * counted as pending through touch, and the contents of new folders are queued with the host as
 * rescans instead of being walked here.
 */
#include "live/delta.h"

#include <algorithm>

#include "core/clock.h"
#include "ignore/ignorefile.h"
#include "index/path_hash.h"
#include "usage/repo.h"

namespace tarnix::delta {

using tarnix::Error;
using tarnix::Result;
using tarnix::Status;

namespace {

// Longest parent chain followed when moving records into a new repository.
constexpr int kMaxRepoSteps = 255;
// The empty side of a creation or deletion in the history (a view of real,
// empty bytes: the history copies both sides).
constexpr std::string_view kNoPath = "";

// Packages count as folders here, so ensureDir can add entries below them.
bool isDirKind(ix::Kind k) noexcept {
    return k == ix::Kind::directory || k == ix::Kind::package;
}

// The hash the index files `parent`/`name` under, without building the path
// when the index uses the standard hash.
std::uint64_t childHash(const ix::Index& index, std::string_view parent,
                        std::string_view name) noexcept {
    // Under another hasher a standard hash would not match the index's own, so 0 is passed
    // instead.
    return index.pathHasher() == &ix::pathHash ? ix::childPathHash(parent, name) : 0;
}

}  // namespace

// ---- Delta ---------------------------------------------------------------------------

void Delta::touch() noexcept {
    pending_->touch(tarnix::realtimeMs());
}

// Does not look for an existing record at the same path; callers do that lookup first. The parent
// must already be indexed, otherwise the result is ParentNotIndexed and nothing is added.
Result<std::uint32_t> Delta::insert(const NewEntry& en) {
    if (!index_) return Error::NoIndex;
    ix::Index& index = *index_;
    const std::string_view dir = ix::trimTrailingSlashes(en.dir);
    const std::uint32_t parent = index.lookupPath(dir);
    if (parent == 0) return Error::ParentNotIndexed;
    Result<std::uint32_t> added =
        index.addRecordFull(parent, en.name, en.kind, en.flags, en.size, en.mtime_ns, en.ino,
                            childHash(index, dir, en.name));
    if (!added) return added.error();
    const std::uint32_t id = *added;
    // A new record takes over its parent's repository. Since parents are added before children,
    // this carries the repository down a whole new branch, one level at a time.
    if (const ix::Record* p = index.getRaw(parent); p && p->repo_id != 0) {
        Result<ix::Record*> m = index.getMut(id);
        if (!m) return m.error();
        if (*m) (*m)->repo_id = p->repo_id;
    }
    // The scratch space belongs to the index, so keys left there by an earlier record would be
    // filed under this one. Each later step runs only if the one before succeeded.
    index.clearScratch();
    Status keys = index.emitOwnKeys(en.name);
    if (keys) keys = index.emitAncestorTokenKeys(parent);
    if (keys) keys = index.flushScratch(id);
    // The record stays even when its keys fail, so it counts as a change.
    touch();
    if (!keys) {
        index.clearScratch();
        return keys.error();
    }
    return id;
}

// Returns false, with no change counted, when the path has no record; an error means the tombstone
// could not be set.
Result<bool> Delta::remove(std::string_view path) {
    if (!index_) return Error::NoIndex;
    const std::uint32_t id = index_->lookupPath(ix::trimTrailingSlashes(path));
    if (id == 0) return false;
    if (Status s = index_->tombstone(id); !s) return s.error();
    touch();
    return true;
}

// ---- path helpers ----------------------------------------------------------------------

std::optional<std::string_view> parentOf(std::string_view path) noexcept {
    // "/a/b/" gives "/a", "/a" gives "/", while "/" and a bare "a" give nothing. The result is a
    // view into the argument and lives no longer than it.
    path = ix::trimTrailingSlashes(path);
    if (path == "/") return std::nullopt;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    if (slash == 0) return std::string_view("/");
    return path.substr(0, slash);
}

// Only the roots are trimmed here, so `path` must come in without trailing slashes.
bool isRoot(std::span<const std::string> roots, std::string_view path) noexcept {
    for (const std::string& r : roots) {
        if (ix::trimTrailingSlashes(r) == path) return true;
    }
    return false;
}

// ---- Context ----------------------------------------------------------------------------

Context::Context(live::Host& h, rootignore::Cache* ignoreCache)
    : host(h),
      delta(h.pending(), &h.index()),
      config(h.config()),
      tags(&h.tags()),
      repos(h.repos()),
      counters(h.counters()),
      rootCache(ignoreCache) {
    // Static, so the reference stays valid when the host has no configuration yet.
    static const tarnix::Config kEmpty{};
    const tarnix::Config& cfg = config ? *config : kEmpty;
    policy = walk::policyFor(cfg, h.userIgnoreRules(), rootCache);
    readTags = cfg.index_tags;
}

void Context::history(tarnix::HistoryKind kind, std::string_view from, std::string_view to) const {
    // A muted path suppresses one kind of entry for exactly that path. Deletions are matched on
    // `from` and creations on `to`, the sides that hold a path; an empty mute suppresses nothing.
    if (kind == tarnix::HistoryKind::Delete && !muteDelete.empty() && from == muteDelete) return;
    if (kind == tarnix::HistoryKind::Create && !muteCreate.empty() && to == muteCreate) return;
    host.recordHistory(kind, from, to);
}

bool indexable(const Context& c, std::string_view path, ix::Kind kind) noexcept {
    return c.fs->indexable(c.policy, path, entryKindOf(kind));
}

// ---- ensureDir ----------------------------------------------------------------------------

Result<std::optional<std::uint32_t>> ensureDir(Context& c, std::string_view path) {
    // An empty optional means the folder does not belong in the index or is not there as a folder;
    // errors are kept for failures of the index itself. With /r indexed and /r/a/b asked for, the
    // first loop checks the rules for /r/a/b and /r/a and stops at /r, and the second adds /r/a,
    // then /r/a/b.
    path = ix::trimTrailingSlashes(path);
    ix::Index* index = c.delta.index();
    if (!index) return Error::NoIndex;

    // Up to the nearest folder with a live record, asking the rules about
    // each missing one on the way; then down again, adding each.
    std::string_view top = path;
    std::uint32_t id = 0;
    for (;;) {
        id = index->lookupPath(top);
        if (id != 0) break;
        if (!c.fs->indexable(c.policy, top, walk::EntryKind::Directory))
            return std::optional<std::uint32_t>{};
        const std::optional<std::string_view> parent = parentOf(top);
        // Even the topmost folder has no record, so the path lies outside the indexed tree.
        if (!parent) return std::optional<std::uint32_t>{};
        top = *parent;
    }
    // `top` is always a leading part of `path`, so comparing lengths is enough to see when it has
    // arrived.
    while (top.size() < path.size()) {
        // The next component of `path` below `top`.
        std::size_t start = top.size();
        if (top != "/") ++start;  // skip the "/" after top
        // For top "/r" and path "/r/a/b", start is 3 and end 4, giving sub "/r/a" and name "a". On
        // the last component find returns npos, which min turns into the path's length.
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view sub = path.substr(0, end);
        // Every level is checked on disk before it is added. If one is gone or is no folder the
        // descent stops, and the folders added above it stay.
        const std::optional<PathStat> st = c.fs->stat(sub);
        if (!st || !isDirKind(st->kind)) return std::optional<std::uint32_t>{};
        Result<std::uint32_t> added = c.delta.insert(
            NewEntry{top, sub.substr(start), st->size, st->mtime_ns, st->ino, st->kind, st->flags});
        if (!added) return added.error();
        id = *added;
        top = sub;
    }
    return std::optional<std::uint32_t>{id};
}

// ---- git policy ------------------------------------------------------------------------------

Status noteGitPolicyChanged(Context& c, std::string_view path) {
    path = ix::trimTrailingSlashes(path);
    const std::string_view name = ix::lastComponent(path);
    // Either name can change what is ignored in the folder holding it, so that whole folder is
    // queued for a rescan, not just this entry.
    if (name != ".git" && name != ".gitignore") return {};
    const std::optional<std::string_view> parent = parentOf(path);
    if (!parent) return {};
    (void)ignorefile::forgetGit(*parent);
    return c.host.enqueueRescan(*parent);
}

// ---- upsert ---------------------------------------------------------------------------------

namespace {

// A ".git" entry appeared or changed: its folder becomes a repository root,
// and the records below it that carried the folder's previous repository
// take the new one.
Status markRepository(Context& c, std::string_view path) {
    const std::optional<std::string_view> parent = parentOf(path);
    if (!parent) return {};
    Result<std::optional<std::uint32_t>> dir = ensureDir(c, *parent);
    if (!dir) return dir.error();
    if (!*dir) return {};
    ix::Index& index = *c.delta.index();
    const std::uint32_t p = **dir;
    if (!index.isLive(p)) return {};
    repo::Table& repos = c.repos;
    // Read before the folder's own record is overwritten below, because the scan finds the records
    // to move by this value.
    const std::uint32_t old = index.getRaw(p)->repo_id;
    Result<std::uint32_t> reg = repos.registerRoot(p);
    // A repeated event for a known repository gets the same id back, and there is nothing to move.
    if (!reg || *reg == old) return {};
    const std::uint32_t fresh = *reg;
    c.counters.repo_count.store(repos.count(), std::memory_order_release);

    Result<ix::Record*> root = index.getMut(p);
    if (!root || !*root) return {};
    (*root)->repo_id = fresh;
    const std::uint32_t last = index.lastId();
    // Starts above p because insert needs the parent's record first, so what it adds below p has a
    // higher id. The test for 0 ends the loop if `last` is the largest 32-bit value and ++id
    // wraps.
    for (std::uint32_t id = p + 1; id <= last && id != 0; ++id) {
        const ix::Record* r = index.getRaw(id);
        // Records carrying any other repository, such as one nested deeper, keep theirs.
        if (!r || r->repo_id != old || !index.isLive(id)) continue;
        bool under = false;
        std::uint32_t cur = id;
        // Climbs the parent links until it meets p or the top. The match is tested before the step
        // limit, so p is found up to 255 levels above the record.
        for (int steps = 0; cur != 0; ++steps) {
            if (cur == p) {
                under = true;
                break;
            }
            if (steps == kMaxRepoSteps) break;
            const ix::Record* up = index.getRaw(cur);
            if (!up) break;
            cur = up->parent;
        }
        if (!under) continue;
        Result<ix::Record*> m = index.getMut(id);
        if (!m || !*m) return {};
        (*m)->repo_id = fresh;
    }
    c.delta.touch();
    return {};
}

// Removes the record at `path`; the content store forgets it. With
// `vanished`, the history records a deletion.
Status removeRecord(Context& c, std::string_view path, bool vanished) {
    // A path without a record causes neither a history entry nor a notice to the content store.
    // `vanished` is false for items that may still be on disk but lost their record for another
    // reason.
    Result<bool> removed = c.delta.remove(path);
    if (!removed) return removed.error();
    if (*removed) {
        if (vanished) c.history(tarnix::HistoryKind::Delete, path, kNoPath);
        c.host.contentRemoved(path);
    }
    return {};
}

// The closing steps of every upsert that reached the record: its tags, and
// the activity of its repository.
void closeUpsert(Context& c, std::string_view path) {
    const ix::Index& index = *c.delta.index();
    // Looked up anew, since the body may have added, replaced or removed the record; after a
    // removal there is nothing to close.
    const std::uint32_t id = index.lookupPath(path);
    if (id == 0) return;
    if (c.readTags) {
        if (Result<tags::RawTags> raw = c.fs->tags(path); raw) {
            // The old set is compared with the stored one afterwards, so an event that leaves the
            // tags alone adds no pending change. If reading the tags fails, the stored ones stay.
            const std::optional<tags::TagSet> before = c.tags->setOf(id);
            if (c.tags->put(id, *raw) && c.tags->setOf(id) != before) c.delta.touch();
        }
    }
    c.repos.touchId(index, id, repo::nowMs());
}

// Steps after the ".git" test. `offline` is set when the path vanished on a
// volume that just went offline: nothing is to be closed then.
Status upsertBody(Context& c, std::string_view path, bool& offline) {
    ix::Index& index = *c.delta.index();
    // A configured root skips this test; if its stat fails below, its record goes without a
    // deletion in the history.
    if (!isRoot(c.policy.roots, path) && !c.fs->exists(path)) {
        // A volume going offline makes its paths look deleted, so their records are kept.
        if (c.host.missingPathIsOffline(path)) {
            offline = true;
            return {};
        }
        return removeRecord(c, path, true);
    }
    const std::optional<PathStat> st = c.fs->stat(path);
    if (!st) {
        if (c.host.missingPathIsOffline(path)) {
            offline = true;
            return {};
        }
        return removeRecord(c, path, false);
    }
    // Also reached by paths indexed earlier that the rules now exclude. The item still exists, so
    // no deletion is recorded.
    if (!indexable(c, path, st->kind)) return removeRecord(c, path, false);

    std::uint32_t id = index.lookupPath(path);
    // For example, a file "x" replaced by a folder "x": the old record goes without a history
    // entry, and the code below adds the new one and records its creation.
    if (id != 0 && index.getRaw(id)->kind != st->kind) {
        // Another kind of item took the name: it gets a record of its own.
        if (Status s = removeRecord(c, path, false); !s) return s;
        id = 0;
    }
    if (id == 0) {
        const std::optional<std::string_view> parent = parentOf(path);
        if (!parent) return {};
        Result<std::optional<std::uint32_t>> dir = ensureDir(c, *parent);
        if (!dir) return dir.error();
        if (!*dir) return {};  // outside the indexed tree
        Result<std::uint32_t> added =
            c.delta.insert(NewEntry{*parent, ix::lastComponent(path), st->size, st->mtime_ns,
                                    st->ino, st->kind, st->flags});
        if (!added) return added.error();
        c.history(tarnix::HistoryKind::Create, kNoPath, path);
        if (st->kind == ix::Kind::file) {
            c.host.contentChanged(*added);
        } else if (st->kind == ix::Kind::directory) {
            // Its contents are walked by the maintenance thread, not here.
            return c.host.enqueueRescan(path);
        }
        return {};
    }

    // The flag bits that come from a stat. Updates replace only these and keep the record's other
    // bits, no_stat among them.
    constexpr std::uint8_t kStatFlags = ix::flag::hidden | ix::flag::dataless;
    // A copy, so the old values are still at hand after getMut and the edits below.
    const ix::Record kept = *index.getRaw(id);
    // Same size, time and inode are taken as unchanged content: at most the flags are updated, and
    // the content store is not told.
    if (kept.size == st->size && kept.mtime_ns == st->mtime_ns && kept.ino == st->ino) {
        if ((kept.flags & kStatFlags) != st->flags) {
            Result<ix::Record*> m = index.getMut(id);
            if (!m) return m.error();
            if (*m) {
                (*m)->flags = static_cast<std::uint8_t>(((*m)->flags & ~kStatFlags) | st->flags);
                c.delta.touch();
            }
        }
    } else {
        Result<ix::Record*> m = index.getMut(id);
        if (!m) return m.error();
        if (*m) {
            ix::Record& r = **m;
            r.size = st->size;
            r.mtime_ns = st->mtime_ns;
            r.ino = st->ino;
            r.flags = static_cast<std::uint8_t>((r.flags & ~kStatFlags) | st->flags);
            if (r.kind == ix::Kind::file || r.kind == ix::Kind::package)
                index.pushRecent(id, st->mtime_ns);
            c.delta.touch();
            c.host.contentChanged(id);
        }
    }
    // Judged by the flags from before the update: a folder whose record carried no_stat has its
    // contents queued for a walk.
    if (st->kind == ix::Kind::directory && (kept.flags & ix::flag::no_stat) != 0)
        return c.host.enqueueRescan(path);
    return {};
}

}  // namespace

Status upsert(Context& c, std::string_view path) {
    path = ix::trimTrailingSlashes(path);
    if (c.rootCache) c.rootCache->notePathChanged(path);
    if (Status s = noteGitPolicyChanged(c, path); !s) return s;
    if (!c.delta.index()) return Error::NoIndex;
    // Branches off before upsertBody, so a ".git" entry gets no record of its own here; it only
    // marks its folder.
    if (ix::lastComponent(path) == ".git") return markRepository(c, path);

    bool offline = false;
    const Status st = upsertBody(c, path, offline);
    // Runs even when the body failed, because insert can leave a record in place whose keys could
    // not be filed.
    if (!offline) closeUpsert(c, path);
    return st;
}

Status removeOrRefresh(Context& c, std::string_view path) {
    path = ix::trimTrailingSlashes(path);
    if (c.rootCache) c.rootCache->notePathChanged(path);
    if (Status s = noteGitPolicyChanged(c, path); !s) return s;
    // A removal event does not prove the path is gone: something may have been created there
    // again, and then it is refreshed like any changed path.
    if (c.fs->exists(path)) return upsert(c, path);
    if (c.host.missingPathIsOffline(path)) return {};
    // Gone from a volume that is still present, so this counts as a real deletion and enters the
    // history.
    return removeRecord(c, path, true);
}

}  // namespace tarnix::delta
