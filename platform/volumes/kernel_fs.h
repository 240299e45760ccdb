// Kernel file systems a walk never enters: proc, sysfs, devtmpfs and the
// like hold no user files, change by the second, report no inotify events and
// can block a reader (locate's updatedb skips them by type the same way).
//
// A folder's file system is told from the mount table (the mount id of the
// folder, by statx), cached per mount; where the table cannot be read, from
// statfs's f_type (which cannot tell devtmpfs from tmpfs).
//
//   KernelFsCheck check;
//   if (auto fs = check.ofFolderAt(dirfd, "proc"); !fs.empty()) { /* not descended */ }
//
// One check is shared by the threads of a walk: the cache takes a lock, and
// only folders where the device changes (mount points) are ever asked about.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarnix::platform {

// Whether the mount table's file-system type names a kernel file system.
bool isKernelFsType(std::string_view fsType) noexcept;
// The kernel file system statfs's `f_type` stands for; empty when none.
std::string_view kernelFsOfMagic(std::uint64_t fType) noexcept;

class KernelFsCheck {
  public:
    // The kernel file system that holds folder `name` of the open folder
    // `dirfd` (`name` "" for `dirfd` itself), or empty: an ordinary file
    // system, or one that cannot be told.
    std::string ofFolderAt(int dirfd, const char* name);

  private:
    std::string byMountId(std::uint64_t id);

    std::mutex lock_;
    std::unordered_map<std::uint64_t, std::string> byMount_;  // kernel fs name or ""
};

}  // namespace tarnix::platform
