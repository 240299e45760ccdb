#include "watch/batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <unordered_set>
#include <utility>

#include "core/fsutil.h"
#include "index/canonical.h"
#include "platform/watch/paths.h"
#include "platform/watch/watch_backend.h"

namespace tarnix::watcher {
namespace {

namespace flag = tarnix::platform::watch::flag;
using delta::FsEvent;
using delta::FsEventKind;

// Flags that ask for a rescan of the event's path instead of naming a change.
constexpr std::uint32_t kRescanBits = flag::kMustScanSubDirs | flag::kUserDropped |
                                      flag::kKernelDropped | flag::kRootChanged | flag::kMount |
                                      flag::kUnmount;
// Flags that name a change of the item itself.
constexpr std::uint32_t kItemBits =
    flag::kItemCreated | flag::kItemRemoved | flag::kItemInodeMetaMod | flag::kItemRenamed |
    flag::kItemModified | flag::kItemFinderInfoMod | flag::kItemChangeOwner | flag::kItemXattrMod |
    flag::kItemCloned;

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

enum class Class : std::uint8_t {
    Ignored,
    Created,
    Removed,
    Modified,
    RescanDir,
    Rescan,        // a rescan the stream asked for
    RenameSource,  // renamed, and no longer there under this spelling
    RenameDest,    // renamed, and there now
};

// One distinct path of the batch.
struct Entry {
    std::string_view path;  // trailing "/" removed
    std::uint64_t id = 0;   // largest event id seen
    std::uint64_t fileId = 0;
    std::size_t pair = kNone;
    std::uint32_t root = 0;  // of the first event
    std::uint32_t flags = 0;
    Class cls = Class::Ignored;
    bool emitted = false;

    bool isDir() const noexcept { return (flags & flag::kItemIsDir) != 0; }
    bool renameHalf() const noexcept {
        return cls == Class::RenameSource || cls == Class::RenameDest;
    }
};

// lstat of a path given as a view (not NUL-terminated); false when it fails.
bool lstatView(std::string_view path, struct stat& st) noexcept {
    char buf[tarnix::kPathMax + 1];
    if (path.size() > tarnix::kPathMax) return false;
    std::memcpy(buf, path.data(), path.size());
    buf[path.size()] = '\0';
    return ::lstat(buf, &st) == 0;
}

void classify(Entry& e) {
    if (e.flags & kRescanBits) {
        e.cls = Class::Rescan;
        return;
    }
    if (!(e.flags & kItemBits)) {
        e.cls = Class::Ignored;
        return;
    }
    struct stat st {};
    const bool present = lstatView(e.path, st);
    if (!(e.flags & flag::kItemRenamed)) {
        if (!present) {
            e.cls = Class::Removed;
        } else if (e.flags & flag::kItemCreated) {
            e.cls = Class::Created;
        } else if ((e.flags & flag::kItemRemoved) && e.isDir()) {
            e.cls = Class::RescanDir;
        } else {
            e.cls = Class::Modified;
        }
        return;
    }
    // A name that exists only under another spelling (case-insensitive file
    // systems) is the old half of a case change.
    if (!present || !canonical::existsExactly(e.path)) {
        e.cls = Class::RenameSource;
        return;
    }
    e.cls = Class::RenameDest;
    if (st.st_ino != 0) e.fileId = static_cast<std::uint64_t>(st.st_ino);
}

// Leaves out rescans a flagged root or a rescan above them already covers.
void pruneRescans(std::vector<Entry>& entries, std::span<const BatchRoot> roots) {
    std::unordered_map<std::uint32_t, std::unordered_set<std::string_view>> byRoot;
    for (const Entry& e : entries)
        if (e.cls == Class::Rescan) byRoot[e.root].insert(e.path);
    for (Entry& e : entries) {
        if (e.cls != Class::Rescan) continue;
        const BatchRoot& r = roots[e.root];
        if (r.flagged && tarnix::platform::watch::under(e.path, r.realPath)) {
            e.cls = Class::Ignored;
            continue;
        }
        const auto& same = byRoot[e.root];
        for (std::string_view up = tarnix::platform::watch::parentOf(e.path); !up.empty();
             up = up == "/" ? std::string_view{} : tarnix::platform::watch::parentOf(up)) {
            if (same.count(up)) {
                e.cls = Class::Ignored;
                break;
            }
        }
    }
}

FsEvent eventOf(const Entry& e, FsEventKind kind, std::uint8_t isDir) {
    FsEvent ev;
    ev.path = e.path;
    ev.event_id = e.id;
    ev.file_id = e.fileId;
    ev.root_index = e.root;
    ev.kind = kind;
    ev.is_dir = isDir;
    ev.check_source = 1;
    return ev;
}

// One rename the watcher composes itself: the destination is not examined
// again by the applier.
void appendRename(std::vector<FsEvent>& out, const Entry& src, const Entry& dst,
                  std::uint64_t fileId) {
    const std::uint8_t isDir = src.isDir() || dst.isDir();
    FsEvent from = eventOf(src, FsEventKind::renamed_from, isDir);
    from.file_id = fileId;
    FsEvent to = eventOf(dst, FsEventKind::renamed_to, isDir);
    to.file_id = fileId;
    to.check_source = 0;
    out.push_back(from);
    out.push_back(to);
}

std::uint64_t serialOf(const IndexSerials& serials, std::string_view path) {
    auto it = serials.find(path);
    return it == serials.end() ? 0 : it->second;
}

// A save through a temporary name, or an exchange of two files, seen all at
// once: A and B (both there now, in one folder) hold each other's serials
// compared with the index, and T (gone, same folder and root) carried one of
// them. Replayed as A -> T, B -> A, T -> B.
void findSwaps(std::vector<Entry>& entries, const IndexSerials& serials,
               std::vector<FsEvent>& out) {
    if (serials.empty()) return;
    using DirSerial = std::pair<std::string_view, std::uint64_t>;
    std::map<DirSerial, std::size_t> destByCurrent;  // (folder, serial on disk) -> entry
    std::map<std::pair<DirSerial, std::uint32_t>, std::vector<std::size_t>> sources;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        std::string_view dir = tarnix::platform::watch::parentOf(e.path);
        if (e.cls == Class::RenameDest && e.fileId != 0) {
            destByCurrent.try_emplace({dir, e.fileId}, i);
        } else if (e.cls == Class::RenameSource && e.fileId != 0) {
            sources[{{dir, e.fileId}, e.root}].push_back(i);
        }
    }
    if (destByCurrent.size() < 2 || sources.empty()) return;
    auto takeSource = [&](std::string_view dir, std::uint64_t id, std::uint32_t root) {
        auto it = sources.find({{dir, id}, root});
        if (it == sources.end()) return kNone;
        for (std::size_t t : it->second)
            if (!entries[t].emitted) return t;
        return kNone;
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].cls != Class::RenameDest || entries[i].emitted) continue;
        std::size_t a = i;
        const std::uint64_t idxA = serialOf(serials, entries[a].path);
        if (idxA == 0) continue;
        std::string_view dir = tarnix::platform::watch::parentOf(entries[a].path);
        auto bIt = destByCurrent.find({dir, idxA});
        if (bIt == destByCurrent.end()) continue;
        std::size_t b = bIt->second;
        if (b == a || entries[b].emitted) continue;
        const std::uint64_t idxB = serialOf(serials, entries[b].path);
        if (idxB == 0 || idxA == idxB || entries[a].fileId != idxB) continue;
        std::size_t t = takeSource(dir, entries[b].fileId, entries[a].root);
        if (t == kNone) {
            t = takeSource(dir, entries[a].fileId, entries[a].root);
            if (t == kNone) continue;
            std::swap(a, b);  // B is the one whose serial on disk T carried
        }
        const std::uint64_t serialA = serialOf(serials, entries[a].path);
        const std::uint64_t serialB = serialOf(serials, entries[b].path);
        appendRename(out, entries[a], entries[t], serialA);
        appendRename(out, entries[b], entries[a], serialB);
        appendRename(out, entries[t], entries[b], serialA);
        entries[a].emitted = entries[b].emitted = entries[t].emitted = true;
    }
}

// Pairs the halves of renames by file id, whichever half came first.
void pairRenames(std::vector<Entry>& entries) {
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> sourcesById;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (e.cls == Class::RenameSource && e.fileId != 0 && !e.emitted)
            sourcesById[e.fileId].push_back(i);
    }
    if (sourcesById.empty()) return;
    std::unordered_map<std::uint64_t, std::size_t> registered;
    auto link = [&](std::size_t x, std::size_t y) {
        entries[x].pair = y;
        entries[y].pair = x;
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Entry& e = entries[i];
        if (!e.renameHalf() || e.emitted || e.pair != kNone || e.fileId == 0) continue;
        if (e.cls == Class::RenameSource) {
            registered.try_emplace(e.fileId, i);
            continue;
        }
        if (auto it = registered.find(e.fileId); it != registered.end()) {
            link(i, it->second);
            registered.erase(it);
            continue;
        }
        auto s = sourcesById.find(e.fileId);
        if (s == sourcesById.end()) continue;
        for (std::size_t j : s->second) {
            if (j > i && entries[j].pair == kNone) {
                link(i, j);
                break;
            }
        }
    }
}

// Changes reported inside a folder that this batch renames, under the
// folder's old path, happened before the move: their paths are gone, yet
// the items only moved. Read as removals they would drop records that the
// rename is about to carry along, and a file made there just before the
// move would never be indexed. Such entries are left out and the folder is
// rescanned under its new path after its rename instead: the result, one
// flag per entry, is set on the source halves to follow with a rescan.
// The same holds for such changes that an earlier batch already applied as
// removals (`recent`).
std::vector<bool> coverMovedFolders(std::vector<Entry>& entries, const RecentRemovals* recent) {
    std::vector<bool> rescanAfter;
    std::unordered_map<std::string_view, std::size_t> moved;  // old folder path -> source entry
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (e.cls != Class::RenameSource || e.pair == kNone || e.emitted) continue;
        if (e.isDir() || entries[e.pair].isDir()) moved.try_emplace(e.path, i);
    }
    if (moved.empty()) return rescanAfter;
    rescanAfter.assign(entries.size(), false);
    if (recent)
        for (const auto& [path, source] : moved)
            if (recent->touches(path)) rescanAfter[source] = true;
    for (Entry& e : entries) {
        const bool gone =
            e.cls == Class::Removed || (e.cls == Class::RenameSource && e.pair == kNone);
        if (!gone || e.emitted) continue;
        for (std::string_view up = tarnix::platform::watch::parentOf(e.path);
             !up.empty() && up != "/"; up = tarnix::platform::watch::parentOf(up)) {
            if (auto it = moved.find(up); it != moved.end()) {
                e.cls = Class::Ignored;
                rescanAfter[it->second] = true;
                break;
            }
        }
    }
    return rescanAfter;
}

}  // namespace

std::vector<FsEvent> buildBatch(std::span<const RawEvent> events, std::span<BatchRoot> roots,
                                const IndexSerials& serials, RecentRemovals* recent) {
    std::vector<Entry> entries;
    entries.reserve(events.size());
    std::unordered_map<std::string_view, std::size_t> byPath;
    byPath.reserve(events.size());

    // Coalescing, in arrival order.
    for (const RawEvent& ev : events) {
        if (ev.root >= roots.size()) continue;
        BatchRoot& r = roots[ev.root];
        r.maxId = std::max(r.maxId, ev.id);
        if (ev.flags & flag::kEventIdsWrapped) {
            r.wrapped = true;
            r.flagged = true;
        }
        if ((ev.flags & ~flag::kEventIdsWrapped) == flag::kHistoryDone) continue;
        if (ev.path.empty()) {
            if (ev.flags & kRescanBits) r.flagged = true;
            continue;
        }
        std::string_view path = tarnix::trimSlashes(ev.path);
        auto [it, added] = byPath.try_emplace(path, entries.size());
        if (added) {
            Entry e;
            e.path = path;
            e.id = ev.id;
            e.fileId = ev.fileId;
            e.root = ev.root;
            e.flags = ev.flags;
            entries.push_back(e);
            continue;
        }
        Entry& e = entries[it->second];
        e.flags |= ev.flags;
        e.id = std::max(e.id, ev.id);
        if (ev.fileId != 0) e.fileId = ev.fileId;
    }

    for (Entry& e : entries) classify(e);
    pruneRescans(entries, roots);

    std::vector<FsEvent> out;
    out.reserve(entries.size() + roots.size());
    findSwaps(entries, serials, out);
    pairRenames(entries);
    const std::vector<bool> rescanAfter = coverMovedFolders(entries, recent);

    for (std::size_t i = 0; i < roots.size(); ++i) {
        if (!roots[i].flagged) continue;
        FsEvent ev;
        ev.path = roots[i].realPath;
        ev.event_id = roots[i].maxId;
        ev.root_index = static_cast<std::uint32_t>(i);
        ev.kind = FsEventKind::rescan_root;
        ev.is_dir = 1;
        out.push_back(ev);
    }

    for (Entry& e : entries) {
        if (e.emitted) continue;
        e.emitted = true;
        switch (e.cls) {
            case Class::Ignored:
                break;
            case Class::Created:
                out.push_back(eventOf(e, FsEventKind::created, e.isDir()));
                break;
            case Class::Removed:
                out.push_back(eventOf(e, FsEventKind::removed, e.isDir()));
                break;
            case Class::Modified:
                out.push_back(eventOf(e, FsEventKind::modified, 0));
                break;
            case Class::RescanDir:
                out.push_back(eventOf(e, FsEventKind::rescan_dir, 1));
                break;
            case Class::Rescan:
                out.push_back(eventOf(e, FsEventKind::rescan_root, 1));
                break;
            case Class::RenameSource:
            case Class::RenameDest:
                if (e.pair == kNone) {
                    out.push_back(e.cls == Class::RenameSource
                                      ? eventOf(e, FsEventKind::removed, e.isDir())
                                      : eventOf(e, FsEventKind::created, e.isDir()));
                    break;
                }
                Entry& other = entries[e.pair];
                other.emitted = true;
                const Entry& src = e.cls == Class::RenameSource ? e : other;
                const Entry& dst = e.cls == Class::RenameSource ? other : e;
                const std::uint8_t isDir = src.isDir() || dst.isDir();
                out.push_back(eventOf(src, FsEventKind::renamed_from, isDir));
                out.push_back(eventOf(dst, FsEventKind::renamed_to, isDir));
                const std::size_t srcIndex =
                    e.cls == Class::RenameSource ? &e - entries.data() : e.pair;
                if (!rescanAfter.empty() && rescanAfter[srcIndex])
                    out.push_back(eventOf(dst, FsEventKind::rescan_dir, 1));
                break;
        }
    }
    if (recent)
        for (const FsEvent& ev : out)
            if (ev.kind == FsEventKind::removed)
                if (std::string_view up = tarnix::platform::watch::parentOf(ev.path); !up.empty())
                    recent->note(up);
    return out;
}

void RecentRemovals::advance(Clock::time_point now) {
    now_ = now;
    while (!folders_.empty() && now - folders_.front().second > kKeep) folders_.pop_front();
}

void RecentRemovals::note(std::string_view folder) {
    if (!folders_.empty() && folders_.back().first == folder) {
        folders_.back().second = now_;
        return;
    }
    folders_.emplace_back(std::string(folder), now_);
    if (folders_.size() > kMax) folders_.pop_front();
}

bool RecentRemovals::touches(std::string_view folder) const {
    for (const auto& [path, when] : folders_) {
        const std::string_view p = path;
        if (p.starts_with(folder) && (p.size() == folder.size() || p[folder.size()] == '/'))
            return true;
    }
    return false;
}

}  // namespace tarnix::watcher
