// The Linux volume probe: statx of the path asked about (with its mount id),
// one read of /proc/self/mountinfo through libmount, and udev for the block
// device's label, UUID and bus. It never calls statfs, so mounts other than
// the one holding the path are never touched.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/volumes/mount_table.h"
#include "platform/volumes/volume_probe.h"

namespace tarnix::platform {

using DeviceTraitsFn = std::function<BlockDeviceTraits(const MountEntry&)>;

struct LinuxVolumeProbeOptions {
    // The mount table to read; tests point it at a fixture file.
    std::string mountInfoPath = "/proc/self/mountinfo";
    // Where device traits come from; empty means udevBlockDeviceTraits. Must be
    // safe to call from several threads at once.
    DeviceTraitsFn deviceTraits;
};

std::unique_ptr<VolumeProbe> makeLinuxVolumeProbe(LinuxVolumeProbeOptions options);

// What a stat of the path gave.
struct PathStat {
    bool present = false;
    std::uint64_t dev = 0;      // st_dev
    std::uint64_t mountId = 0;  // stx_mnt_id; 0 when the kernel did not report it
};

// Stats `path` as stat(2) would (symbolic links followed, a trailing automount
// point not triggered) but with cached attributes allowed, so a network mount
// is not asked unless needed. Any failure is absent, except OutOfMemory.
tarnix::Result<PathStat> statPath(const std::string& path);

// The probe's answer for a path already stat'ed, against a parsed table.
// `path` has its trailing "/" removed.
VolumeInfo describePath(std::string_view path, const PathStat& st, const MountTable& table,
                        const DeviceTraitsFn& deviceTraits);

}  // namespace tarnix::platform
