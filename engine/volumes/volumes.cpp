#include "volumes/volumes.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>

#include "core/clock.h"
#include "core/fsutil.h"
#include "core/log.h"
#include "index/index.h"
#include "platform/volumes/mount_table.h"
#include "volumes/volume_files.h"
#include "volumes/volumes_json.h"

namespace tarnix::volumes {

using tarnix::Error;
using tarnix::platform::VolumeInfo;
using tarnix::platform::VolumeUuid;

namespace {

constexpr char kJsonName[] = "volumes.json";
// Parent links followed when counting a record under a root.
constexpr std::size_t kMaxChain = 256;
// How long a "still mounted" answer of the mount table is reused.
constexpr std::uint64_t kMountCheckReuseNs = 250'000'000;

bool isZero(const VolumeUuid& u) noexcept {
    return std::all_of(u.begin(), u.end(), [](std::uint8_t b) { return b == 0; });
}

// `s` cut to kNameMax bytes, not inside a UTF-8 sequence.
std::string cutName(std::string_view s) {
    if (s.size() > kNameMax) {
        std::size_t n = kNameMax;
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
        s = s.substr(0, n);
    }
    return std::string(s);
}

// Same volume: both UUIDs known and equal, or, with either unknown, the same name.
bool sameVolume(const Volume& v, const VolumeUuid& uuid, std::string_view name) noexcept {
    if (!isZero(v.uuid) && !isZero(uuid)) return v.uuid == uuid;
    return v.name == name;
}

// An id for a volume on device `dev`: the id of another online volume on
// the same device (roots on one disk share one record file), else the next
// one of the counter. `self` is the volume being (re)identified.
std::uint32_t allocateId(Table& t, std::uint64_t dev, const Volume* self) noexcept {
    for (const Volume& v : t.list) {
        if (&v != self && v.mounted && dev != 0 && v.dev == dev) return v.volume_id;
    }
    if (t.next_id == 0) {
        // The counter ran through all 32-bit ids: take the lowest free one.
        for (std::uint32_t id = 1; id != 0; ++id) {
            const bool used = std::any_of(t.list.begin(), t.list.end(),
                                          [&](const Volume& v) { return v.volume_id == id; });
            if (!used) return id;
        }
    }
    return t.next_id++;
}

// The Linux answer to "is this mount still there": one read of the mount
// table, which never touches the mounted file systems.
std::optional<bool> mountStillThere(std::uint64_t mountId, std::string_view mountPoint) {
    tarnix::Result<tarnix::platform::MountTable> table =
        tarnix::platform::readMountTable("/proc/self/mountinfo");
    if (!table) return std::nullopt;
    const tarnix::platform::MountEntry* m = table->byId(mountId);
    return m != nullptr && m->mountPoint == mountPoint;
}

// Whether the folder holds any entry at all.
bool holdsEntries(const std::string& path) {
    tarnix::Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return false;
    DIR* dir = ::fdopendir(fd.get());
    if (dir == nullptr) return false;
    fd.release();
    bool any = false;
    while (const dirent* ent = ::readdir(dir)) {
        const std::string_view name = ent->d_name;
        if (name != "." && name != "..") {
            any = true;
            break;
        }
    }
    ::closedir(dir);
    return any;
}

// For an entry read from volumes.json, checked the first time its root is
// probed: the root is there on a file system no volume is tracked on, and
// that is not what an unplugged volume leaves behind (an empty mount-point
// folder on another device). Then the entry would hide a present, walked
// folder as offline. The folder is local (untracked), so a look inside is quick.
bool disagreesWithMount(const Volume& v, const VolumeInfo& info) {
    if (!info.present || info.tracked()) return false;
    return info.dev == v.dev || holdsEntries(v.root);
}

// The largest id of a record file volumes/<id>.trnx in the index folder.
std::uint32_t largestFileId(int indexDir) {
    tarnix::Fd fd(::openat(indexDir, kVolumeDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return 0;
    DIR* dir = ::fdopendir(fd.get());
    if (dir == nullptr) return 0;
    fd.release();
    std::uint32_t best = 0;
    while (const dirent* ent = ::readdir(dir)) {
        if (std::optional<std::uint32_t> id = recordFileId(ent->d_name)) best = std::max(best, *id);
    }
    ::closedir(dir);
    return best;
}

}  // namespace

// ---- table -------------------------------------------------------------------

Volume* Table::find(std::string_view root) noexcept {
    for (Volume& v : list)
        if (v.root == root) return &v;
    return nullptr;
}

const Volume* Table::find(std::string_view root) const noexcept {
    return const_cast<Table*>(this)->find(root);
}

Volume* Table::covering(std::string_view path) noexcept {
    for (Volume& v : list)
        if (path == v.root || tarnix::pathCovers(v.root, path)) return &v;
    return nullptr;
}

std::uint32_t Table::offlineCount() const noexcept {
    return static_cast<std::uint32_t>(
        std::count_if(list.begin(), list.end(), [](const Volume& v) { return !v.mounted; }));
}

void storeOfflineCount(Host& host) {
    host.counters().volumes_offline.store(host.volumeTable().offlineCount(),
                                          std::memory_order_release);
}

void storeFileCount(Host& host) {
    const tarnix::index::KindCounts c = host.index().counts();
    const std::uint64_t n = std::uint64_t{c.files} + c.directories + c.packages + c.symlinks;
    host.counters().file_count.store(n > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(n),
                                     std::memory_order_release);
}

void useProbe(Host& host, std::shared_ptr<const tarnix::platform::VolumeProbe> probe,
              MountCheck check) {
    std::lock_guard lk(host.searchLock());
    host.volumeTable().probe = std::move(probe);
    host.volumeTable().mount_check = std::move(check);
}

// ---- records under a root (search lock held) -----------------------------------

std::uint32_t countUnder(Host& host, std::string_view root) {
    const tarnix::index::Index& ix = host.index();
    const std::uint32_t rootId = ix.lookupPath(tarnix::trimSlashes(root));
    const std::uint32_t last = ix.lastId();
    if (rootId == 0 || last <= rootId) return 0;

    // What is known of ids above the root: 0 unknown, 1 under it, 2 not.
    // Shared by every chain, so the count stays linear in the index size.
    std::vector<std::uint8_t> memo;
    try {
        memo.assign(last - rootId, 0);
    } catch (const std::bad_alloc&) {
        memo.clear();  // every chain is then followed in full
    }
    auto known = [&](std::uint32_t id) -> std::uint8_t* {
        return id > rootId && id - rootId - 1 < memo.size() ? &memo[id - rootId - 1] : nullptr;
    };
    std::array<std::uint32_t, kMaxChain> chain;

    std::uint32_t count = 0;
    for (std::uint32_t id = rootId + 1; id != 0 && id <= last; ++id) {
        const tarnix::index::Record* rec = ix.getRaw(id);
        if (rec == nullptr || rec->kind == tarnix::index::Kind::free || !ix.isLive(id)) continue;
        if (rec->kind != tarnix::index::Kind::file && rec->kind != tarnix::index::Kind::package)
            continue;
        std::size_t n = 0;
        std::uint8_t verdict = 0;
        for (std::uint32_t cur = id; n < kMaxChain;) {
            if (cur == rootId) {
                verdict = 1;
                break;
            }
            if (cur == 0) {
                verdict = 2;
                break;
            }
            if (const std::uint8_t* k = known(cur); k && *k != 0) {
                verdict = *k;
                break;
            }
            chain[n++] = cur;
            const tarnix::index::Record* r = ix.getRaw(cur);
            if (r == nullptr) {
                verdict = 2;
                break;
            }
            cur = r->parent;
        }
        // A chain cut at its length limit says nothing about its members.
        if (verdict != 0) {
            for (std::size_t i = 0; i < n; ++i)
                if (std::uint8_t* k = known(chain[i])) *k = verdict;
        }
        if (verdict == 1) ++count;
    }
    return count;
}

void dropRecords(Host& host, std::string_view root) {
    tarnix::index::Index& ix = host.index();
    const std::uint32_t id = ix.lookupPath(tarnix::trimSlashes(root));
    if (id == 0) return;
    if (!ix.tombstone(id)) return;
    host.pending().touch(tarnix::realtimeMs());
    storeFileCount(host);
}

// ---- state changes (search lock held) -------------------------------------------

void goOffline(Host& host, Volume& v) {
    v.file_count = countUnder(host, v.root);
    v.mounted = false;
    v.last_seen_ms = tarnix::realtimeMs();
    storeOfflineCount(host);
    host.volumeTable().dirty = true;
    if (host.keepOfflineVolumes()) {
        tlog::info("volumes: ", tlog::Path{v.name}, " (", tlog::Path{v.root}, ") went offline; ",
                   v.file_count, " files retained");
        return;
    }
    tlog::info("volumes: ", tlog::Path{v.name}, " (", tlog::Path{v.root},
               ") went offline; dropping ", v.file_count, " files (keep_offline_volumes off)");
    dropRecords(host, v.root);
    v.file_count = 0;
}

Refresh applyProbeLocked(Host& host, std::string_view rawRoot,
                         const tarnix::Result<VolumeInfo>& probe, bool fromWalk, bool mayRegister) {
    Table& t = host.volumeTable();
    const std::string_view root = tarnix::trimSlashes(rawRoot);
    Volume* v = t.find(root);
    const auto state = [](const Volume* x) {
        return x == nullptr ? Refresh::Untracked : x->mounted ? Refresh::Online : Refresh::Offline;
    };
    // Nothing could be learnt (the mount table could not be read): unchanged.
    if (!probe) return state(v);

    const VolumeInfo& info = *probe;
    if (v != nullptr && !v->verified && disagreesWithMount(*v, info)) {
        tlog::warn("volumes: volumes.json entry ", tlog::Path{v->name}, " at ", tlog::Path{v->root},
                   " disagrees with the mount (", tlog::Path{info.fsType}, " at ",
                   tlog::Path{info.mountPoint}, ", dev ", info.dev, "); dropping it");
        t.list.erase(t.list.begin() + (v - t.list.data()));
        t.dirty = true;
        storeOfflineCount(host);
        return Refresh::Untracked;
    }
    if (v != nullptr) v->verified = true;
    if (!info.tracked()) {
        if (v == nullptr) return Refresh::Untracked;
        if (v->mounted) goOffline(host, *v);
        return Refresh::Offline;
    }
    const VolumeUuid uuid = info.uuidBytes();
    const std::uint64_t now = tarnix::realtimeMs();

    if (v == nullptr) {
        if (!mayRegister || t.list.size() >= kMaxVolumes || root.empty() || root.size() > kRootMax)
            return Refresh::Untracked;
        try {
            Volume fresh;
            fresh.name = cutName(info.name);
            fresh.mounted = true;
            fresh.root = std::string(root);
            fresh.last_seen_ms = now;
            fresh.dev = info.dev;
            fresh.uuid = uuid;
            fresh.mount_id = info.mountId;
            fresh.mount_point = info.mountPoint;
            fresh.volume_id = allocateId(t, info.dev, nullptr);
            fresh.verified = true;
            t.list.push_back(std::move(fresh));
        } catch (const std::bad_alloc&) {
            return Refresh::Untracked;
        }
        t.dirty = true;
        const Volume& added = t.list.back();
        tlog::info("volumes: registered ", tlog::Path{added.name}, " at ", tlog::Path{added.root},
                   " (dev ", added.dev, ")");
        return Refresh::Online;
    }

    std::string probeName;
    try {
        probeName = cutName(info.name);
    } catch (const std::bad_alloc&) {
        probeName.clear();
    }
    if (!sameVolume(*v, uuid, probeName)) {
        tlog::warn("volumes: ", tlog::Path{v->root}, " is now ", tlog::Path{probeName}, ", was ",
                   tlog::Path{v->name}, "; forgetting old contents");
        dropRecords(host, v->root);
        v->name = std::move(probeName);
        // A new id: the old one's record file holds the other disk's records.
        v->mounted = false;
        v->volume_id = allocateId(t, info.dev, v);
    }
    v->dev = info.dev;
    v->uuid = uuid;
    v->last_seen_ms = now;
    v->mount_id = info.mountId;
    v->mount_checked_ns = 0;
    try {
        v->mount_point = info.mountPoint;
    } catch (const std::bad_alloc&) {
        v->mount_id = 0;  // unknown: never asked about
    }
    if (v->mounted) return Refresh::Online;

    v->mounted = true;
    storeOfflineCount(host);
    t.dirty = true;
    tlog::info("volumes: ", tlog::Path{v->name}, " (", tlog::Path{v->root}, ") is back online");
    if (!fromWalk) {
        // Kept records are brought up to date by a rescan of the root; dropped
        // ones come back with a reconcile of every root.
        if (host.index().lookupPath(v->root) != 0) {
            (void)host.enqueueRescan(v->root);
        } else {
            (void)host.enqueueReconcileAll();
        }
    }
    return Refresh::Online;
}

// ---- checks with a probe (no lock held) -----------------------------------------

namespace {

tarnix::Result<VolumeInfo> probeOf(
    const std::shared_ptr<const tarnix::platform::VolumeProbe>& probe, const std::string& root) {
    if (!probe) return Error::Unavailable;
    return probe->probe(root);
}

}  // namespace

Refresh refresh(Host& host, std::string_view path, bool fromWalk) {
    Table& t = host.volumeTable();
    std::lock_guard poll(t.poll_lock);
    std::shared_ptr<const tarnix::platform::VolumeProbe> probe;
    {
        std::lock_guard lk(host.searchLock());
        probe = t.probe;
    }
    std::string root;
    try {
        root = std::string(tarnix::trimSlashes(path));
    } catch (const std::bad_alloc&) {
        return Refresh::Untracked;
    }
    const tarnix::Result<VolumeInfo> info = probeOf(probe, root);
    std::lock_guard lk(host.searchLock());
    return applyProbeLocked(host, root, info, fromWalk);
}

bool isOfflinePath(Host& host, std::string_view path) {
    Table& t = host.volumeTable();
    std::lock_guard poll(t.poll_lock);
    std::shared_ptr<const tarnix::platform::VolumeProbe> probe;
    std::string root;
    {
        std::lock_guard lk(host.searchLock());
        const Volume* v = t.covering(tarnix::trimSlashes(path));
        if (v == nullptr) return false;
        try {
            root = v->root;
        } catch (const std::bad_alloc&) {
            return !v->mounted;
        }
        probe = t.probe;
    }
    const tarnix::Result<VolumeInfo> info = probeOf(probe, root);
    std::lock_guard lk(host.searchLock());
    return applyProbeLocked(host, root, info, false, false) == Refresh::Offline;
}

bool missingPathIsOfflineLocked(Host& host, std::string_view path) {
    Table& t = host.volumeTable();
    Volume* v = t.covering(path);
    if (v == nullptr) return false;
    if (!v->mounted) return true;
    // Online in the table: the volume may have been pulled a moment ago. The
    // mount table tells without touching the file system.
    if (v->mount_id == 0 || !t.mount_check) return false;
    // A deleted folder brings a burst of vanished paths: one read of the
    // mount table answers for all of them for a moment.
    const std::uint64_t now = tarnix::monotonicNs();
    if (v->mount_checked_ns != 0 && now - v->mount_checked_ns < kMountCheckReuseNs) return false;
    v->mount_checked_ns = now;
    const std::optional<bool> there = t.mount_check(v->mount_id, v->mount_point);
    if (!there || *there) return false;
    goOffline(host, *v);
    return true;
}

void pollNow(Host& host) {
    if (host.shuttingDown()) return;
    Table& t = host.volumeTable();
    {
        std::lock_guard poll(t.poll_lock);
        try {
            std::vector<std::string> roots;
            std::shared_ptr<const tarnix::platform::VolumeProbe> probe;
            {
                std::lock_guard lk(host.searchLock());
                probe = t.probe;
                roots.reserve(t.list.size());
                for (const Volume& v : t.list) roots.push_back(v.root);
            }
            if (!probe) return;
            const std::size_t known = roots.size();
            // Configured roots not in the table: a newly attached volume
            // registers here.
            if (std::shared_ptr<const tarnix::Config> cfg = host.config()) {
                for (const std::string& r : cfg->roots) {
                    const std::string_view trimmed = tarnix::trimSlashes(r);
                    if (std::find(roots.begin(), roots.begin() + static_cast<long>(known),
                                  trimmed) == roots.begin() + static_cast<long>(known)) {
                        roots.emplace_back(trimmed);
                    }
                }
            }
            for (std::size_t i = 0; i < roots.size() && !host.shuttingDown(); ++i) {
                const tarnix::Result<VolumeInfo> info = probe->probe(roots[i]);
                std::lock_guard lk(host.searchLock());
                (void)applyProbeLocked(host, roots[i], info, false, i >= known);
            }
        } catch (const std::bad_alloc&) {
            // The next poll tries again.
        }
    }
    saveIfDirty(host);
}

// ---- the table as a whole --------------------------------------------------------

void retainRoots(Host& host, std::span<const std::string> roots) {
    Table& t = host.volumeTable();
    const std::size_t before = t.list.size();
    std::erase_if(t.list, [&](const Volume& v) {
        return std::none_of(roots.begin(), roots.end(),
                            [&](const std::string& r) { return tarnix::trimSlashes(r) == v.root; });
    });
    if (t.list.size() != before) t.dirty = true;
    storeOfflineCount(host);
}

tarnix::Result<std::vector<std::string>> offlineRoots(Host& host) {
    try {
        std::vector<std::string> out;
        for (const Volume& v : host.volumeTable().list) {
            if (out.size() == kMaxVolumes) break;
            if (!v.mounted && v.verified) out.push_back(v.root);
        }
        return out;
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
}

tarnix::Result<std::string> toJsonLocked(Host& host) {
    Table& t = host.volumeTable();
    try {
        for (Volume& v : t.list) {
            if (v.mounted) v.file_count = countUnder(host, v.root);
        }
        std::string out;
        appendJson(out, t.list);
        return out;
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
}

void saveIfDirty(Host& host) {
    Table& t = host.volumeTable();
    if (!host.onDisk() || host.attach()) {
        std::lock_guard lk(host.searchLock());
        t.dirty = false;
        return;
    }
    // Held across serialising and writing: two saves never share the .tmp
    // file, and an older text never replaces a newer one.
    std::lock_guard save(t.save_lock);
    std::string text;
    {
        std::lock_guard lk(host.searchLock());
        if (!t.dirty) return;
        tarnix::Result<std::string> json = toJsonLocked(host);
        if (!json) return;  // the flag stays: the next save tries again
        text = std::move(*json);
        t.dirty = false;
    }
    tarnix::Fd dir = host.snapshotDir();
    const tarnix::Status s = dir ? tarnix::writeFileAtomic(dir.get(), kJsonName, text, false)
                                 : tarnix::Status(Error::FileNotFound);
    if (!s) {
        std::lock_guard lk(host.searchLock());
        t.dirty = true;
    }
}

void load(Host& host) {
    Table& t = host.volumeTable();
    {
        std::lock_guard lk(host.searchLock());
        t.list.clear();
        t.dirty = false;
        t.next_id = 1;
        if (!host.attach() && !t.probe) {
            try {
                t.probe = tarnix::platform::makeLinuxVolumeProbe();
                t.mount_check = mountStillThere;
            } catch (const std::bad_alloc&) {
                t.probe.reset();  // no polls: every volume stays as loaded
            }
        }
        storeOfflineCount(host);
    }
    if (!host.onDisk()) return;
    tarnix::Fd dir = host.snapshotDir();
    if (!dir) return;

    std::uint32_t largest = largestFileId(dir.get());
    std::vector<VolumeJson> entries;
    {
        tarnix::Result<std::string> text = tarnix::readFileAt(dir.get(), kJsonName, kJsonMaxBytes);
        if (text) {
            tarnix::Result<std::vector<VolumeJson>> parsed = parseJson(*text);
            if (!parsed) {
                tlog::warn("volumes.json unreadable: ", parsed.error());
            } else {
                entries = std::move(*parsed);
            }
        }
    }
    for (const VolumeJson& j : entries) largest = std::max(largest, j.volume_id);

    std::shared_ptr<const tarnix::Config> cfg = host.config();
    std::lock_guard lk(host.searchLock());
    t.next_id = largest + 1;  // 0 after the last 32-bit id: allocateId searches
    for (VolumeJson& j : entries) {
        const std::string_view root = tarnix::trimSlashes(j.root);
        if (root.empty() || root.size() > kRootMax) continue;
        if (t.find(root) != nullptr) continue;  // the first of two equal roots wins
        const bool configured =
            cfg && std::any_of(cfg->roots.begin(), cfg->roots.end(), [&](const std::string& r) {
                return tarnix::trimSlashes(r) == root;
            });
        if (!configured) continue;  // gone from the file at the next save
        if (t.list.size() >= kMaxVolumes) break;
        try {
            Volume v;
            v.volume_id = j.volume_id;
            v.name = cutName(j.name);
            v.mounted = false;  // whatever the file says, until the first refresh
            v.root = std::string(root);
            v.file_count = j.file_count;
            v.last_seen_ms = j.last_seen_ms;
            v.dev = j.dev;
            v.uuid = tarnix::platform::parseUuidText(j.uuid);
            t.list.push_back(std::move(v));
        } catch (const std::bad_alloc&) {
            continue;
        }
    }
    storeOfflineCount(host);
}

}  // namespace tarnix::volumes
