/*
 * Records file opens, keeps a ranked list of them fresh, and turns record ids and paths into file
 * information or rename history. UsageStores holds the store, the list and the stamps of the last
 * rebuild; the free functions supply it with the host's index, file count and time. A recorded
 * open goes to the store and then straight to sync, while readers go through resolve, which calls
 * sync only when a stamp is out of date. Id 0 stands for no record, and an id is checked for being
 * live before its record is read.
 */
#include "usage/opened.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>

#include "core/clock.h"
#include "core/fsutil.h"
#include "core/log.h"
#include "index/index.h"
#include "usage/history.h"

namespace tarnix {
namespace {

// The record's modification time in milliseconds, truncated toward zero.
std::int64_t mtimeMs(const index::Record& r) {
    return r.mtime_ns / 1'000'000;
}

// realpath(3) of `path`, or nothing when it does not resolve.
std::optional<std::string> realPath(const std::string& path) {
    // With a null second argument realpath allocates the result with malloc, so it has to be
    // released with free, not delete.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

}  // namespace

// ---- UsageStores -----------------------------------------------------------------

void UsageStores::setFrecency(std::unique_ptr<frecency::Store> store) noexcept {
    store_ = std::move(store);
    // Entries built from the old store must not outlive it. With the stamps at zero, the time
    // check in resolve asks for a rebuild even if the new store's version is 0 too.
    list_.clear();
    builtVersion_ = 0;
    builtFileCount_ = 0;
    builtMs_ = 0;
}

bool UsageStores::isOpened(std::uint32_t id) const noexcept {
    // Entries whose path is not indexed carry id 0, so without this test a query for 0 would match
    // them.
    if (id == 0) return false;
    return std::any_of(list_.begin(), list_.end(),
                       [id](const Opened& o) { return o.file_id == id; });
}

float UsageStores::frecencyOf(const Index& index, std::uint32_t id) const noexcept {
    if (!store_ || store_->rows().empty() || !index.isLive(id)) return 0.0f;
    std::array<char, index::kPathMax> buf;
    const Result<std::string_view> path = index.writePath(id, buf);
    if (!path) return 0.0f;
    // The row is found by path, not by its remembered id, so an outdated row id cannot lend its
    // score to another file. `path` points into `buf`, which must stay in scope until here.
    const frecency::Row* row = store_->find(*path);
    return row ? frecency::frecencyNorm(row->opens, row->lastOpen, store_->now()) : 0.0f;
}

void UsageStores::forgetIds() noexcept {
    if (store_) store_->clearFileIds();
    // The paths stay, because they are the only way back to the records once the ids are void.
    for (Opened& o : list_) o.file_id = 0;
    builtVersion_ = 0;  // the next resolve rebuilds the list
}

Status UsageStores::noteOpen(std::string_view path, std::uint32_t id) {
    auto it = std::find_if(list_.begin(), list_.end(),
                           [path](const Opened& o) { return o.path == path; });
    if (it != list_.end()) {
        // Only a missing id is filled in; one already held is kept.
        if (it->file_id == 0) it->file_id = id;
        // Moves the entry to the front and shifts those before it down by one: a, b, c with `it`
        // at c becomes c, a, b.
        std::rotate(list_.begin(), it, it + 1);
        return {};
    }
    try {
        list_.insert(list_.begin(), Opened{std::string(path), id});
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    // The newest entry is in front, so the cut drops the oldest: a 31st path pushes out the last
    // one.
    if (list_.size() > kOpenedMax) list_.resize(kOpenedMax);
    return {};
}

Status UsageStores::sync(const Index& index, std::uint32_t fileCount, std::uint64_t nowMs) {
    if (!store_) return {};
    struct Scored {
        // Points into the store's own rows, so that ids found below are remembered there. No row
        // may be added or removed while `scored` is in use.
        frecency::Row* row;
        float score;
    };
    try {
        std::vector<Scored> scored;
        scored.reserve(store_->rows().size());
        for (auto& [key, row] : store_->rows())
            scored.push_back(
                {&row, frecency::frecencyNorm(row.opens, row.lastOpen, store_->now())});
        const auto better = [](const Scored& a, const Scored& b) {
            if (a.score != b.score) return a.score > b.score;
            if (a.row->lastOpen != b.row->lastOpen) return a.row->lastOpen > b.row->lastOpen;
            return a.row->sequence > b.row->sequence;
        };
        // Only the best 120 rows are put in order; the rest stay unsorted. As the list takes 30,
        // up to 90 of those rows may be unindexed before it comes out short.
        const std::size_t scan = std::min(scored.size(), kOpenedScan);
        std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(scan),
                          scored.end(), better);

        std::vector<Opened> next;
        next.reserve(kOpenedMax);
        for (std::size_t i = 0; i < scan && next.size() < kOpenedMax; ++i) {
            frecency::Row& row = *scored[i].row;
            // A live id is kept without comparing paths, which lets it follow a renamed file. A
            // dead one is cleared first, so that the path lookup gets a chance to replace it.
            if (row.fileId != 0 && !index.isLive(row.fileId)) row.fileId = 0;
            if (row.fileId == 0) row.fileId = index.lookupPath(row.path);
            if (row.fileId == 0) continue;  // not indexed (yet)
            next.push_back(Opened{row.path, row.fileId});
        }
        // The list is replaced only once the new one is complete, so running out of memory above
        // leaves the old entries in place. Row ids corrected by then stay corrected.
        list_ = std::move(next);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    // The stamps are set only on success; after a failure they still differ, and the next resolve
    // tries again.
    builtVersion_ = store_->version();
    builtFileCount_ = fileCount;
    builtMs_ = nowMs;
    return {};
}

void UsageStores::resolve(const Index& index, std::uint32_t fileCount, std::uint64_t nowMs) {
    if (!store_) {
        for (Opened& o : list_)
            if (o.file_id == 0) o.file_id = index.lookupPath(o.path);
        return;
    }
    // All three stamps must hold. A list built at 10,000 ms is still used at 70,000 and rebuilt at
    // 70,001.
    if (store_->version() == builtVersion_ && fileCount == builtFileCount_ &&
        elapsedSince(nowMs, builtMs_) <= kOpenedMaxAgeMs) {
        return;
    }
    // Must come before sync, which scores the rows against the store's time. frecencyOf reads the
    // same time, so its scores and the list's order agree.
    store_->setNow(static_cast<std::int64_t>(nowMs));
    if (Status s = sync(index, fileCount, nowMs); !s)
        tlog::warn("recents sync failed: ", s.error());
}

// ---- the frecency store's life -------------------------------------------------------

void openFrecency(UsageHost& e) {
    // The store is opened before the lock is taken, so file work does not hold up searches; only
    // the handover needs the lock.
    std::unique_ptr<frecency::Store> store =
        e.attach() ? frecency::Store::openReadOnly(e.appSupport())
                   : frecency::Store::open(e.onDisk(), e.appSupport());
    std::lock_guard lk(e.searchLock());
    e.usageStores().setFrecency(std::move(store));
}

void closeFrecency(UsageHost& e) {
    std::unique_ptr<frecency::Store> none;
    std::lock_guard lk(e.searchLock());
    // The old store is destroyed inside this call, with the lock held, so no other holder of the
    // lock can still be using the pointer from frecency().
    e.usageStores().setFrecency(std::move(none));
}

// ---- opens and the opened list ------------------------------------------------------

Status recordOpen(UsageHost& e, std::string_view path) {
    std::lock_guard lk(e.searchLock());
    const index::Index& index = e.index();
    UsageStores& usage = e.usageStores();
    const std::uint32_t id = index.lookupPath(path);
    frecency::Store* store = usage.frecency();
    if (store == nullptr) return usage.noteOpen(path, id);

    // A path that is not indexed has no record to read; its open is still stored, with
    // modification time 0.
    const index::Record* rec = id != 0 && index.isLive(id) ? index.getRaw(id) : nullptr;
    // A store failure returns here, before the list is touched.
    if (Status s = store->recordOpen(path, id, rec ? mtimeMs(*rec) : 0); !s) return s;
    // Calls sync rather than resolve, so the list is rebuilt whatever its stamps say.
    return usage.sync(index, e.fileCount(), realtimeMs());
}

void resolveOpened(UsageHost& e) {
    e.usageStores().resolve(e.index(), e.fileCount(), realtimeMs());
}

Status syncOpened(UsageHost& e) {
    return e.usageStores().sync(e.index(), e.fileCount(), realtimeMs());
}

// ---- file information --------------------------------------------------------------

Result<std::vector<std::uint32_t>> offlineRootIds(UsageHost& e) {
    Result<std::vector<std::string>> roots = e.offlineVolumeRoots();
    if (!roots) return roots.error();
    try {
        std::vector<std::uint32_t> ids;
        for (const std::string& root : *roots) {
            // The limit counts ids found, not roots looked at: roots missing from the index do not
            // use up places.
            if (ids.size() == kMaxOfflineRoots) break;
            if (const std::uint32_t id = e.index().lookupPath(root); id != 0) ids.push_back(id);
        }
        return ids;
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
}

Result<FileInfo> fileInfoLocked(UsageHost& e, std::uint32_t id) {
    const index::Index& index = e.index();
    // This check also covers the dereference of getRaw below.
    if (!index.isLive(id)) return Error::NotFound;
    std::array<char, index::kPathMax> buf;
    const Result<std::string_view> path = index.writePath(id, buf);
    if (!path) return path.error();
    const index::Record& rec = *index.getRaw(id);
    FileInfo info;
    try {
        // The path is copied because `buf` ends with this call.
        info.path.assign(*path);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    info.file_id = id;
    info.kind = static_cast<std::uint32_t>(rec.kind);
    info.flags = rec.flags;
    info.size = rec.size;
    info.mtime_ns = rec.mtime_ns;
    info.ino = rec.ino;
    // With no volume offline, neither the root lookups nor the climb are needed.
    if (e.offlineVolumeCount() != 0) {
        Result<std::vector<std::uint32_t>> roots = offlineRootIds(e);
        if (!roots) return roots.error();
        std::uint32_t cur = id;
        // Starts at the record itself, so a root gets the flag too. With root 7, folder 8 and file
        // 9, the climb visits 9, 8, 7 and stops at the match. The step limit also ends a loop in
        // the parent links.
        for (std::size_t step = 0; step < kMaxParentSteps && cur != 0; ++step) {
            if (std::find(roots->begin(), roots->end(), cur) != roots->end()) {
                // Set in the returned copy only; the index record keeps its flags.
                info.flags |= index::flag::offline;
                break;
            }
            const index::Record* r = index.getRaw(cur);
            if (r == nullptr) break;
            cur = r->parent;
        }
    }
    return info;
}

Result<FileInfo> fileInfo(UsageHost& e, std::uint32_t id) {
    std::lock_guard lk(e.searchLock());
    return fileInfoLocked(e, id);
}

std::uint32_t recordKnownAs(const index::Index& index, std::uint32_t id,
                            std::string_view path) noexcept {
    // An empty path returns `id` even when it is dead, so callers must check for a live record
    // afterwards, as fileInfoLocked and historyJson do. Trailing slashes are trimmed so that
    // "/r/a/" still matches "/r/a".
    if (path.empty() ||
        (index.isLive(id) && index.pathMatches(id, index::trimTrailingSlashes(path))))
        return id;
    return index.lookupPath(path);
}

Result<FileInfo> fileInfoKnownAs(UsageHost& e, std::uint32_t id, std::string_view path) {
    // One lock spans both steps; released in between, the id found could be renumbered before it
    // is read.
    std::lock_guard lk(e.searchLock());
    return fileInfoLocked(e, recordKnownAs(e.index(), id, path));
}

// ---- the rename history ---------------------------------------------------------------

Result<std::string> historyJson(UsageHost& e, std::uint32_t fileId, std::string_view knownAs) {
    const history::History* h = e.renameHistory();
    if (h == nullptr) return Error::Unavailable;
    std::string path;
    {
        std::lock_guard lk(e.searchLock());
        const index::Index& index = e.index();
        fileId = recordKnownAs(index, fileId, knownAs);
        if (!index.isLive(fileId)) return Error::NotFound;
        std::array<char, index::kPathMax> buf;
        const Result<std::string_view> built = index.writePath(fileId, buf);
        if (!built) return built.error();  // no path for a live record: a failure, not memory
        try {
            // Copied out of the index so that the search lock can be dropped before the history is
            // asked.
            path.assign(*built);
        } catch (const std::bad_alloc&) {
            return Error::OutOfMemory;
        }
    }
    return h->lineageJson(path);  // takes the history lock
}

std::string historyCanonical(std::string_view path) {
    std::string p(path);
    // A path with a NUL byte names no file; it can only match as given.
    if (p.empty() || p.front() != '/' || p.find('\0') != std::string::npos) return p;
    // When the whole path resolves, links in every part of it are replaced, the last one included.
    if (std::optional<std::string> real = realPath(p)) return *real;
    // Climbs from the path towards "/". If /a links to /b and /a/gone.txt does not exist, /a
    // resolves to /b and the result is /b/gone.txt.
    std::string_view ancestor = path;
    for (;;) {
        ancestor = trimSlashes(ancestor);
        if (ancestor == "/") return p;  // "/" always resolves; nothing did below it
        const std::size_t cut = ancestor.rfind('/');
        // A cut at 0 keeps the slash: the parent of "/gone.txt" is "/", not an empty string.
        ancestor = cut == 0 ? ancestor.substr(0, 1) : ancestor.substr(0, cut);
        std::optional<std::string> real = realPath(std::string(ancestor));
        if (!real) continue;
        // `ancestor` is still a prefix of `path`, so its length marks where the unresolved part
        // begins.
        std::string_view rest = path.substr(ancestor.size());
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        std::string out = std::move(*real);
        // A resolved "/" already ends in a slash; adding another would give "//gone.txt".
        if (out.back() != '/') out.push_back('/');
        out.append(rest);
        return out;
    }
}

Result<FileInfo> historyLookup(UsageHost& e, std::string_view path) {
    const history::History* h = e.renameHistory();
    if (h == nullptr) return Error::Unavailable;
    std::string canonical;
    try {
        // Resolving the path reads the file system, so it is done before either lock is taken.
        canonical = historyCanonical(path);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    // The lambda limits the history lock to this one query; it is released before the search lock
    // is taken below.
    Result<std::optional<history::Resolution>> resolved = [&] {
        std::lock_guard lk(h->mutex());
        return h->resolveLocked(canonical);
    }();
    if (!resolved) return resolved.error();
    // Refers to one of two strings that both outlive it. It must not be read after the path is
    // moved out at the end.
    const std::string& target = *resolved ? (*resolved)->path : canonical;

    std::lock_guard lk(e.searchLock());
    if (const std::uint32_t id = e.index().lookupPath(target); id != 0)
        return fileInfoLocked(e, id);
    // Neither the history nor the index knows the path.
    if (!*resolved) return Error::NotFound;
    // Known to the history, not to the index (a deleted file, for example).
    FileInfo known;
    known.path = std::move((*resolved)->path);
    return known;
}

}  // namespace tarnix
