/*
 * Tells whether a folder lies on a kernel file system, by type name from the mount table or,
 * failing that, by the number statfs reports. The check asks statx for the folder's mount id, then
 * its cache, then the mount table, and falls back to statfs when the id or its table entry cannot
 * be had. Answers found through the table are cached; those from statfs are worked out anew each
 * time.
 */
#include "platform/volumes/kernel_fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <array>
#include <new>
#include <optional>

#include "core/fsutil.h"
#include "platform/volumes/mount_table.h"

namespace tarnix::platform {

namespace {

// The size must equal the number of names: a larger one would add empty entries, and an empty type
// would then match.
constexpr std::array<std::string_view, 20> kKernelFs = {
    "proc",      "sysfs",       "devtmpfs", "devpts", "cgroup",   "cgroup2",    "debugfs",
    "tracefs",   "securityfs",  "pstore",   "bpf",    "configfs", "fusectl",    "mqueue",
    "hugetlbfs", "binfmt_misc", "efivarfs", "autofs", "nsfs",     "rpc_pipefs",
};

struct Magic {
    std::uint64_t type;
    std::string_view name;
};
// linux/magic.h; devtmpfs reports tmpfs's number and so is missing here.
constexpr std::array<Magic, 19> kMagics = {{
    {0x9fa0, "proc"},           {0x62656572, "sysfs"},      {0x1cd1, "devpts"},
    {0x27e0eb, "cgroup"},       {0x63677270, "cgroup2"},    {0x64626720, "debugfs"},
    {0x74726163, "tracefs"},    {0x73636673, "securityfs"}, {0x6165676c, "pstore"},
    {0xcafe4a11, "bpf"},        {0x62656570, "configfs"},   {0x65735543, "fusectl"},
    {0x19800202, "mqueue"},     {0x958458f6, "hugetlbfs"},  {0x42494e4d, "binfmt_misc"},
    {0xf97cff8c, "efivarfs"},   {0x0187, "autofs"},         {0x6e736673, "nsfs"},
    {0x67596969, "rpc_pipefs"},
}};

}  // namespace

bool isKernelFsType(std::string_view fsType) noexcept {
    for (std::string_view k : kKernelFs) {
        if (k == fsType) return true;
    }
    return false;
}

// The view points at a string literal, so it stays valid after the call.
std::string_view kernelFsOfMagic(std::uint64_t fType) noexcept {
    for (const Magic& m : kMagics) {
        if (m.type == fType) return m.name;
    }
    return {};
}

std::string KernelFsCheck::ofFolderAt(int dirfd, const char* name) {
    // With AT_EMPTY_PATH an empty name means dirfd itself. The other flags keep the query from
    // following a link, triggering an automount or waiting for a remote server to refresh
    // attributes.
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC |
                      (name[0] == '\0' ? AT_EMPTY_PATH : 0);
    struct statx stx {};
    // A kernel that does not know STATX_MNT_ID still succeeds but leaves its bit out of stx_mask,
    // so both must be checked.
    if (::statx(dirfd, name, flags, STATX_TYPE | STATX_MNT_ID, &stx) == 0 &&
        (stx.stx_mask & STATX_MNT_ID) != 0) {
        // An optional, because a cached empty string is a real answer: an ordinary file system.
        std::optional<std::string> known;
        {
            std::lock_guard lk(lock_);
            if (auto it = byMount_.find(stx.stx_mnt_id); it != byMount_.end()) known = it->second;
        }
        if (known) return *known;
        // The table is read without the lock, so other threads are not held up. Two may read it
        // for the same mount, and each stores what it found. An empty optional means no answer,
        // which is not cached and leads on to statfs.
        if (std::optional<std::string> fs = [&]() -> std::optional<std::string> {
                Result<MountTable> table = readMountTable("/proc/self/mountinfo");
                if (!table) return std::nullopt;
                const MountEntry* m = table->byId(stx.stx_mnt_id);
                if (m == nullptr) return std::nullopt;
                return isKernelFsType(m->fsType) ? m->fsType : std::string();
            }()) {
            std::lock_guard lk(lock_);
            byMount_[stx.stx_mnt_id] = *fs;
            return *fs;
        }
    }
    // No mount id, or no table to look it up in: the file system's number.
    struct statfs sfs {};
    if (name[0] == '\0') {
        if (::fstatfs(dirfd, &sfs) != 0) return {};
    } else {
        // O_NOFOLLOW keeps to the folder itself, as the statx call does. A failed open gives
        // empty, the same result as for an ordinary file system.
        Fd fd(::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd || ::fstatfs(fd.get(), &sfs) != 0) return {};
    }
    return std::string(kernelFsOfMagic(static_cast<std::uint64_t>(sfs.f_type)));
}

}  // namespace tarnix::platform
