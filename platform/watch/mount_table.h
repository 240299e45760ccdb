// The mount table as /proc/self/mountinfo gives it, and what changed in it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix::platform::watch {

struct Mount {
    std::uint64_t id = 0;  // the kernel's mount id (first field)
    std::string point;     // mount point with its octal escapes decoded
};

// Parses mountinfo text through libmount (platform/volumes/mount_table.h);
// lines that do not parse are skipped. Sorted by id.
std::vector<Mount> parseMountInfo(std::string_view text);

struct MountChanges {
    std::vector<std::string> mounted;    // points of mounts new in `now`
    std::vector<std::string> unmounted;  // points of mounts gone from `before`
};

// Both lists sorted by mount id, as parseMountInfo returns them.
MountChanges diffMounts(const std::vector<Mount>& before, const std::vector<Mount>& now);

}  // namespace tarnix::platform::watch
