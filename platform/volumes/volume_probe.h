// The one look at a path that the engine's volume table is built on.
//
// A probe answers, for one root: does the path exist, on which mount does it
// lie, is that mount a volume we track (removable, network, FUSE, or mounted
// under /media, /run/media or /mnt), and what are the volume's name and UUID.
//
// A tracked volume is offline when its root probes as not tracked(): the path
// is gone (the mount point was removed with the mount), or it now lies on a
// mount we do not track (typically the empty mount-point folder on "/").
//
// Threads and locks: probes may block for a long time on a dead network mount
// (stat, the udev database). A probe object takes no engine lock and keeps no
// state between calls, so the caller copies the roots it needs under its own
// lock, releases the lock, probes, and then takes the lock again to apply the
// answers. Every method may be called from several threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnix::platform {

// Longest volume name handed out, in bytes (cut at a UTF-8 character boundary).
inline constexpr std::size_t kVolumeNameMax = 256;

// Longest path that is probed at all; longer paths are absent.
inline constexpr std::size_t kProbePathMax = 4095;

// Why a mount counts as a volume; None when it does not. When several reasons
// hold, the first in this order is reported: Network, Fuse, Usb, Mmc,
// Removable, MediaPath.
enum class VolumeKind : std::uint8_t {
    None = 0,   // the system's own disks, tmpfs and other pseudo file systems,
                // bind mounts and btrfs subvolumes (mountinfo root not "/")
    MediaPath,  // mounted at or below /media, /run/media or /mnt
    Removable,  // a block device the kernel flags removable (sysfs "removable")
    Usb,        // a block device on the USB bus
    Mmc,        // an SD / MMC card
    Network,    // nfs, nfs4, cifs, smb3, sshfs, 9p, ...
    Fuse,       // any other FUSE file system
};

std::string_view volumeKindName(VolumeKind k) noexcept;

// 16 UUID bytes; all zero means unknown.
using VolumeUuid = std::array<std::uint8_t, 16>;

// Turns UUID text into 16 bytes, the same rule the volume table uses for the
// text it stores: "-" is skipped, hexadecimal digits (either case) are taken
// two at a time into successive bytes, reading stops when a pair would make a
// 17th byte, a final unpaired digit is ignored, bytes without digits stay
// zero, and any other character met before reading stops gives all zero.
// Short file-system ids fill the first bytes: "1234-ABCD" (vfat) gives
// 12 34 ab cd 00 ... 00.
VolumeUuid parseUuidText(std::string_view text) noexcept;

// What one probe of a path found.
struct VolumeInfo {
    // The path could be stat'ed (symbolic links followed). When false every
    // other field is empty.
    bool present = false;
    // st_dev of the path. 64 bits: keep it 64-bit wherever it is stored or
    // compared.
    std::uint64_t dev = 0;
    // Id of the mount holding the path (statx stx_mnt_id, the first field of
    // /proc/self/mountinfo); 0 when unknown. Ids are reused after unmounts.
    std::uint64_t mountId = 0;
    // Where that mount is mounted; empty when the mount was not found.
    std::string mountPoint;
    // File-system type as the kernel names it ("vfat", "nfs4", "fuse.sshfs").
    std::string fsType;
    // The mount's source: "/dev/sdb1", "server:/export", "user@host:".
    std::string source;
    // The file-system label when udev knows one, else the last component of
    // the mount point ("/" for "/"), else the last component of the path.
    // At most kVolumeNameMax bytes.
    std::string name;
    // The file-system UUID as udev reports it (ID_FS_UUID); empty when unknown.
    std::string uuid;
    VolumeKind kind = VolumeKind::None;

    // The path exists and lies on a volume we track. A tracked volume whose
    // root probes false here is offline.
    bool tracked() const noexcept { return present && kind != VolumeKind::None; }
    VolumeUuid uuidBytes() const noexcept { return parseUuidText(uuid); }
};

class VolumeProbe {
  public:
    virtual ~VolumeProbe() = default;

    // One look at `path`; trailing "/" are ignored ("/" stays "/"). An empty
    // path, one longer than kProbePathMax, one holding a NUL byte, or one that
    // cannot be stat'ed for any reason is absent (present false), which is not
    // an error.
    // Errors: Unavailable when the path exists but the mount table cannot be
    // read, so nothing can be said about its volume: the caller should keep
    // the volume's state as it is rather than take it offline. OutOfMemory.
    // May block (see above): call it with no engine lock held.
    virtual tarnix::Result<VolumeInfo> probe(std::string_view path) const = 0;

    // The same for several paths, answers in the order of `paths`, with one
    // read of the mount table for all of them. Any error fails the whole call.
    virtual tarnix::Result<std::vector<VolumeInfo>> probeMany(
        std::span<const std::string> paths) const;
};

// The probe over /proc/self/mountinfo (libmount), statx and libudev.
std::unique_ptr<VolumeProbe> makeLinuxVolumeProbe();

}  // namespace tarnix::platform
