// The engine's table of removable volumes: roots that lie on a removable,
// network or FUSE file system (or one mounted under /media, /run/media or
// /mnt), each either online or offline.
//
// The table is part of the engine object and guarded by its search lock,
// except the two mutexes below, which order before the search lock and are
// never taken while it is held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fsutil.h"
#include "platform/volumes/volume_probe.h"

namespace tarnix::volumes {

// The table never holds more volumes than this.
inline constexpr std::size_t kMaxVolumes = 64;
// Longest volume name kept, in bytes.
inline constexpr std::size_t kNameMax = tarnix::platform::kVolumeNameMax;
// Longest root kept, in bytes.
inline constexpr std::size_t kRootMax = tarnix::kPathMax;

// One known volume. Fields in the order volumes.json lists them.
struct Volume {
    // Names the volume's record file volumes/<id>.trnx. Allocated from the
    // table's counter, never the device number (the next stick reuses that).
    std::uint32_t volume_id = 0;
    std::string name;  // at most kNameMax bytes
    bool mounted = false;
    std::string root;  // configured root, no trailing "/"; unique in the table
    // Files and packages under the root: recounted whenever the table is
    // serialised while online, frozen offline (0 once the records are dropped).
    std::uint32_t file_count = 0;
    std::uint64_t last_seen_ms = 0;       // last seen online, or when it went offline
    std::uint64_t dev = 0;                // st_dev when last seen (64-bit on Linux)
    tarnix::platform::VolumeUuid uuid{};  // all zero: unknown
    // In memory only: the mount that held the root at the last probe (id 0
    // when unknown), so a vanished path can be checked against the mount
    // table without touching the file system.
    std::uint64_t mount_id = 0;
    std::string mount_point;
    std::uint64_t mount_checked_ns = 0;  // monotonic time of the last such check
    // In memory only: a probe of this process agreed with the entry. Entries
    // read from volumes.json hide nothing from searches before that.
    bool verified = false;
};

// Whether the mount with this id is still mounted at `mountPoint`, answered
// without touching any file system; nullopt when that cannot be told.
using MountCheck =
    std::function<std::optional<bool>(std::uint64_t mountId, std::string_view mountPoint)>;

struct Table {
    // ---- search lock ---------------------------------------------------------
    std::vector<Volume> list;  // registration order (file order after a load)
    bool dirty = false;        // differs from volumes.json
    // Next volume id to hand out. Restored at load as one more than every id
    // volumes.json or a record file in volumes/ carries, so a forgotten
    // volume's file is never taken for a new volume's.
    std::uint32_t next_id = 1;
    // Probes run with a copy of this pointer and no lock held.
    std::shared_ptr<const tarnix::platform::VolumeProbe> probe;
    MountCheck mount_check;

    // ---- taken before the search lock, never while holding it ---------------
    std::mutex poll_lock;  // one probe-and-apply at a time, so answers apply in order
    std::mutex save_lock;  // one write of volumes.json at a time

    // The volume whose root equals `root` byte for byte, or null.
    Volume* find(std::string_view root) noexcept;
    const Volume* find(std::string_view root) const noexcept;
    // The first volume whose root is `path` or one of its ancestors.
    Volume* covering(std::string_view path) noexcept;
    std::uint32_t offlineCount() const noexcept;
};

}  // namespace tarnix::volumes
