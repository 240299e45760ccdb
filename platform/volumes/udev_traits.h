// What udev knows about the block device behind a mount: label, UUID, and
// whether it is removable, on USB or an SD / MMC card.
#pragma once

#include "platform/volumes/mount_table.h"

namespace tarnix::platform {

// Looks up the block device of `m` (its major:minor, or for file systems with
// anonymous device numbers such as btrfs the "/dev/..." source) in udev.
// Reads sysfs and the udev database only, never the device itself. Mounts
// without a block device, and any lookup that fails, give empty traits.
// Uses its own udev context per call, so it is safe on any thread.
BlockDeviceTraits udevBlockDeviceTraits(const MountEntry& m);

}  // namespace tarnix::platform
