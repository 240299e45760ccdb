#include "volumes/volume_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <new>
#include <vector>

#include "core/clock.h"
#include "core/fsutil.h"
#include "core/log.h"
#include "index/index.h"
#include "index/path_hash.h"
#include "index/snapshot.h"
#include "volumes/volumes.h"

namespace tarnix::volumes {

using tarnix::Error;
namespace ix = tarnix::index;

namespace {

constexpr std::string_view kSuffix = ".trnx";

// Distinct ids of the online (or offline) volumes, table order. Search lock held.
std::vector<std::uint32_t> idsOf(const Table& t, bool mounted) {
    std::vector<std::uint32_t> ids;
    for (const Volume& v : t.list) {
        if (v.mounted != mounted || ids.size() == kMaxVolumes) continue;
        if (std::find(ids.begin(), ids.end(), v.volume_id) == ids.end()) ids.push_back(v.volume_id);
    }
    return ids;
}

std::string fileNameOf(std::uint32_t id) {
    return std::to_string(id) + std::string(kSuffix);
}

// The volumes folder of the index folder, created when `create` is set.
tarnix::Result<tarnix::Fd> openVolumeDir(Host& host, bool create) {
    tarnix::Fd index = host.snapshotDir();
    if (!index) return Error::FileNotFound;
    if (create && ::mkdirat(index.get(), kVolumeDir, 0700) != 0 && errno != EEXIST)
        return tarnix::errorFromErrno(errno);
    tarnix::Fd dir(
        ::openat(index.get(), kVolumeDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) return tarnix::errorFromErrno(errno);
    return dir;
}

// Adds one record with its search keys: a top-level record (a root, whose
// name is its path) with the keys of its last component, any other with
// those of its name and its ancestors.
tarnix::Result<std::uint32_t> addWithKeys(ix::Index& to, std::uint32_t parent,
                                          std::string_view name, const ix::Record& rec) {
    to.clearScratch();
    if (parent == 0) {
        if (tarnix::Status s = to.emitOwnKeys(ix::lastComponent(name)); !s) return s.error();
    } else {
        if (tarnix::Status s = to.emitOwnKeys(name); !s) return s.error();
        if (tarnix::Status s = to.emitAncestorTokenKeys(parent); !s) return s.error();
    }
    tarnix::Result<std::uint32_t> id =
        to.addRecordFull(parent, name, rec.kind, rec.flags, rec.size, rec.mtime_ns, rec.ino, 0);
    if (!id) return id;
    if (tarnix::Status s = to.flushScratch(*id); !s) return s.error();
    return id;
}

// Copies the live records of the online volumes with id `volumeId` into
// `out` (empty), with their tags into `outTags`. NotFound when no root of
// the id is in the index. Search lock held.
tarnix::Status copyVolumeRecords(Host& host, std::uint32_t volumeId, ix::Index& out,
                                 tags::Table& outTags) {
    const ix::Index& live = host.index();
    const std::uint32_t last = live.lastId();
    bool found = false;
    std::vector<std::uint32_t> newId;  // live id - root id → id in `out`
    for (const Volume& v : host.volumeTable().list) {
        if (!v.mounted || v.volume_id != volumeId) continue;
        const std::uint32_t rootId = live.lookupPath(v.root);
        if (rootId == 0) continue;
        found = true;
        newId.assign(std::size_t{last} - rootId + 1, 0);
        for (std::uint32_t id = rootId; id != 0 && id <= last; ++id) {
            if (!live.isLive(id)) continue;
            const ix::Record* rec = live.getRaw(id);
            if (rec == nullptr) continue;
            std::uint32_t parent = 0;
            std::string_view name = live.name(*rec);
            if (id == rootId) {
                if (rec->parent != 0) name = v.root;  // keep the full path as the root's name
            } else {
                if (rec->parent < rootId || rec->parent > last) continue;
                parent = newId[rec->parent - rootId];
                if (parent == 0) continue;  // its parent was not taken
            }
            tarnix::Result<std::uint32_t> added = addWithKeys(out, parent, name, *rec);
            if (!added) return added.error();
            newId[id - rootId] = *added;
            if (tarnix::Status s = copyTags(outTags, *added, host.tags(), id); !s) return s;
        }
    }
    return found ? tarnix::Status{} : tarnix::Status(Error::NotFound);
}

// Builds the record file image of one volume id. NotFound: nothing to export.
tarnix::Result<snapshot::Image> buildRecordFile(Host& host, std::uint32_t volumeId) {
    ix::Index small;
    tags::Table smallTags;
    std::uint64_t generation = 0;
    {
        std::lock_guard lk(host.searchLock());
        if (tarnix::Status s = copyVolumeRecords(host, volumeId, small, smallTags); !s)
            return s.error();
        generation = host.counters().snapshot_generation.load(std::memory_order_acquire);
    }
    // The copy is ours alone: the image is built without the lock.
    tarnix::Result<std::vector<std::uint8_t>> blob =
        smallTags.serialize([&small](std::uint32_t id) { return small.isLive(id); });
    if (!blob) return blob.error();
    snapshot::Blobs blobs;
    blobs.tags = *blob;
    return snapshot::build(small, generation, blobs);
}

// Puts the records of `file` back for the offline volumes with id
// `volumeId`. Returns the number of records added; on failure `added` holds
// how many were added before it.
tarnix::Status importRecords(Host& host, std::uint32_t volumeId, const ix::Index& file,
                             const tags::Table* fileTags, std::uint32_t& added) {
    ix::Index& live = host.index();
    const std::uint32_t last = file.lastId();
    std::vector<std::uint32_t> newId;
    try {
        newId.assign(std::size_t{last} + 1, 0);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    const Table& t = host.volumeTable();
    for (std::uint32_t id = 1; id != 0 && id <= last; ++id) {
        if (!file.isLive(id)) continue;
        const ix::Record* rec = file.getRaw(id);
        if (rec == nullptr) continue;
        std::string_view name = file.name(*rec);
        std::uint32_t parent = 0;
        if (rec->parent == 0) {
            const std::string_view root = ix::trimTrailingSlashes(name);
            name = root;
            const bool ours = std::any_of(t.list.begin(), t.list.end(), [&](const Volume& v) {
                return !v.mounted && v.volume_id == volumeId && v.root == root;
            });
            // A root the rebuilt index already holds is walked, not restored.
            if (!ours || live.lookupPath(root) != 0) continue;
        } else {
            if (rec->parent > last) continue;
            parent = newId[rec->parent];
            if (parent == 0) continue;
        }
        tarnix::Result<std::uint32_t> nid = addWithKeys(live, parent, name, *rec);
        if (!nid) return nid.error();
        newId[id] = *nid;
        ++added;
        if (fileTags) (void)copyTags(host.tags(), *nid, *fileTags, id);
    }
    return {};
}

void importOne(Host& host, int dirfd, std::uint32_t volumeId) {
    const std::string name = fileNameOf(volumeId);
    tarnix::Result<snapshot::Mapped> mapped = snapshot::mapFile(dirfd, name.c_str(), true);
    if (!mapped) {
        if (mapped.error() != Error::FileNotFound)
            tlog::warn("volumes: import ", volumeId, " failed: ", mapped.error());
        return;
    }
    if (mapped->view.records.size() <= 1) return;  // only the reserved slot 0

    std::uint32_t added = 0;
    tarnix::Status status;
    try {
        const ix::Index file(mapped->view);
        std::optional<tags::Table> fileTags;
        std::shared_ptr<const tarnix::Config> cfg = host.config();
        if (cfg && cfg->index_tags) {
            fileTags.emplace();
            status = fileTags->load(mapped->view.tags,
                                    [&file](std::uint32_t id) { return file.isLive(id); });
        }
        if (status) {
            std::lock_guard lk(host.searchLock());
            status = importRecords(host, volumeId, file, fileTags ? &*fileTags : nullptr, added);
            // What was added stays in the index, and counts as changes.
            if (added > 0) {
                host.pending().touch(tarnix::realtimeMs(), added);
                storeFileCount(host);
            }
        }
    } catch (const std::bad_alloc&) {
        status = Error::OutOfMemory;
    }
    if (added > 0 && status) {
        tlog::info("volumes: re-imported ", added, " records of offline volume ", volumeId);
    }
    if (!status) tlog::warn("volumes: import ", volumeId, " failed: ", status.error());
}

}  // namespace

std::string volumeFileName(std::uint32_t volumeId) {
    return std::string(kVolumeDir) + "/" + fileNameOf(volumeId);
}

std::optional<std::uint32_t> recordFileId(std::string_view fileName) noexcept {
    if (fileName.size() <= kSuffix.size() || !fileName.ends_with(kSuffix)) return std::nullopt;
    const std::string_view digits = fileName.substr(0, fileName.size() - kSuffix.size());
    if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
    std::uint32_t id = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return id;
}

tarnix::Status copyTags(tags::Table& dst, std::uint32_t dstId, const tags::Table& src,
                        std::uint32_t srcId) {
    if (src.nameCount() == 0) return {};
    const tags::TagSet* set = src.find(srcId);
    if (set == nullptr) return {};
    tags::RawTags raw;
    for (std::size_t i = 0; i < set->count && i < tags::kMaxTags; ++i)
        raw.push(src.name(set->ids[i]));
    return dst.put(dstId, raw);
}

void exportOnline(Host& host) {
    if (!host.keepOfflineVolumes() || !host.onDisk() || host.attach()) return;
    tarnix::Result<tarnix::Fd> dir = openVolumeDir(host, true);
    if (!dir) return;
    std::vector<std::uint32_t> ids;
    {
        std::lock_guard lk(host.searchLock());
        try {
            ids = idsOf(host.volumeTable(), true);
        } catch (const std::bad_alloc&) {
            return;
        }
    }
    for (std::uint32_t id : ids) {
        tarnix::Result<snapshot::Image> image = Error::OutOfMemory;
        try {
            image = buildRecordFile(host, id);
        } catch (const std::bad_alloc&) {
            image = Error::OutOfMemory;
        }
        if (!image && image.error() == Error::NotFound) continue;  // the old file stays
        tarnix::Status s = image ? tarnix::Status{} : tarnix::Status(image.error());
        if (s) {
            const std::span<const std::uint8_t> bytes = image->span();
            s = tarnix::writeFileAtomic(
                dir->get(), fileNameOf(id),
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), false);
        }
        if (!s) tlog::warn("volumes: export ", id, " failed: ", s.error());
    }
}

void reimportAfterFullWalk(Host& host) {
    if (!host.keepOfflineVolumes() || !host.onDisk() || host.attach()) return;
    std::vector<std::uint32_t> ids;
    {
        std::lock_guard lk(host.searchLock());
        try {
            ids = idsOf(host.volumeTable(), false);
        } catch (const std::bad_alloc&) {
            return;
        }
    }
    if (ids.empty()) return;
    tarnix::Result<tarnix::Fd> dir = openVolumeDir(host, false);
    if (!dir) return;  // no folder: no file was ever written
    for (std::uint32_t id : ids) importOne(host, dir->get(), id);
}

}  // namespace tarnix::volumes
