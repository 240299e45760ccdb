// The mount table as /proc/self/mountinfo gives it, and the rule that decides
// which mounts are volumes.
//
// Reading the table is a read of one /proc file: it never touches the mounted
// file systems, so a dead network mount cannot block it (unlike statfs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/volumes/volume_probe.h"

namespace tarnix::platform {

// One line of a mountinfo file. Paths are unescaped ("\040" is a space).
struct MountEntry {
    std::uint64_t id = 0;        // mount id (field 1), the same as statx stx_mnt_id
    std::uint64_t parentId = 0;  // field 2
    std::uint64_t devno = 0;     // field 3, major:minor as one 64-bit dev_t
    std::string root;            // field 4: the folder of the file system shown here;
                                 // not "/" for bind mounts and btrfs subvolumes
    std::string mountPoint;      // field 5
    std::string fsType;          // after the "-" separator
    std::string source;          // "/dev/sdb1", "server:/export", ...
    bool pseudo = false;         // libmount's list of pseudo file systems: proc,
                                 // tmpfs, ramfs, autofs, overlay, cgroup, ...
};

struct MountTable {
    std::vector<MountEntry> entries;  // file order
    std::size_t badLines = 0;         // lines the parser could not read (skipped)

    // The entry with this mount id, or nullptr.
    const MountEntry* byId(std::uint64_t id) const noexcept;
    // For kernels without statx mount ids: the entry whose mount point is the
    // longest prefix of `path` (ending at a "/" boundary) among those with
    // this device number; the later of two equal mount points (stacked). When
    // none has a matching prefix, the last entry with the device; else nullptr.
    const MountEntry* containing(std::string_view path, std::uint64_t devno) const noexcept;
};

// Parses a file in mountinfo format through libmount. Lines that cannot be
// read are skipped and counted. Errors: FileNotFound, AccessDenied,
// OutOfMemory, Unavailable for any other failure to open or read it.
tarnix::Result<MountTable> readMountTable(const char* path);
// The same for mountinfo text already read (the watch layer reads the file
// itself when the kernel flags a change). Empty text gives an empty table;
// errors: OutOfMemory, Unavailable.
tarnix::Result<MountTable> parseMountTable(std::string_view text);

// What udev knows about the block device behind a mount. All false and empty
// for mounts without a block device (network, FUSE, tmpfs ...).
struct BlockDeviceTraits {
    bool removable = false;  // sysfs "removable" of the whole disk is 1
    bool usb = false;        // on the USB bus
    bool mmc = false;        // an SD / MMC card
    std::string label;       // file-system label, decoded; empty when none
    std::string uuid;        // ID_FS_UUID; empty when none
};

// The classification rule:
//  1. pseudo file systems (tmpfs, autofs, ...) are never volumes, wherever
//     they are mounted;
//  2. neither are bind mounts and btrfs subvolumes (root field not "/");
//  3. network file systems, then FUSE file systems, then USB, MMC and
//     removable block devices are volumes;
//  4. so is anything else mounted at or below /media, /run/media or /mnt.
VolumeKind classifyMount(const MountEntry& m, const BlockDeviceTraits& dev) noexcept;

bool isNetworkFsType(std::string_view fsType) noexcept;
bool isFuseFsType(std::string_view fsType) noexcept;
// `mountPoint` is one of /media, /run/media, /mnt or lies below one of them.
bool isUnderMediaDir(std::string_view mountPoint) noexcept;

// The volume name: `label` when not empty, else the last component of
// `mountPoint` ("/" for "/"), else (no mount point known) the last component of
// `path`; cut to kVolumeNameMax bytes at a UTF-8 character boundary.
std::string volumeName(std::string_view label, std::string_view mountPoint, std::string_view path);

// Undoes udev's encoding of property values (ID_FS_LABEL_ENC): "\xNN" is the
// byte NN; everything else stays. A "\x00" ends the text.
std::string decodeUdevString(std::string_view enc);

}  // namespace tarnix::platform
