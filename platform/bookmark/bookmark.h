// Folder bookmarks: a small record that finds a user-chosen folder again, and
// the access a process holds on it while it works there.
//
// Bookmark data (opaque to callers, kept by the settings' bookmark store and
// passed to the helper as Base64) records the folder's absolute path, device
// and inode. Resolving it finds the folder at that path when the device and
// inode still match, or, when the folder was renamed within the same parent,
// under its new name (then the data is stale and worth renewing with
// makeBookmark). Any other folder at the recorded path is not the bookmarked
// one: resolving fails rather than hand out a stranger's folder.
//
// Data layout, little-endian: "TNXBMRK" NUL (8 bytes), u32 version (1),
// u32 path length, u64 device, u64 inode, then the path bytes (no NUL), and,
// where the file system records it, the folder's birth time: i64 seconds and
// u32 nanoseconds (statx stx_btime). A folder deleted and another made at the
// same path may get the same inode; the birth time tells them apart. A record
// without it (older data, or a file system without birth times) is matched
// by device and inode alone.
//
// These functions keep no state and may be called from any thread; an Access
// belongs to whoever holds it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/fsutil.h"

namespace tarnix::platform::bookmark {

// Bookmark data for the folder at `path`, which must be absolute (symbolic
// links in it are followed; the data records the folder they lead to).
// InvalidArg for a relative or over-long path, NotDir for a non-folder,
// errno-named errors (FileNotFound, AccessDenied, …) from stat.
Result<std::string> makeBookmark(std::string_view path);

struct Resolved {
    std::string path;    // where the folder is now
    bool stale = false;  // it was found under a new name
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // The recorded birth time, when the record has one.
    bool hasBirth = false;
    std::int64_t birthSec = 0;
    std::uint32_t birthNsec = 0;
};

// Finds the folder `data` names. InvalidArg for data that is not a bookmark;
// NotFound when neither the recorded path nor any entry of its parent is
// that folder any more.
Result<Resolved> resolveBookmark(std::string_view data);

// Access to a resolved folder: an O_PATH descriptor of the folder, held until
// stop() or destruction, so the folder stays reachable however it is renamed.
class Access {
  public:
    Access(Access&&) noexcept = default;
    Access& operator=(Access&&) noexcept = default;

    // Opens the folder `r.path` and checks that it still is the same folder
    // (device, inode and birth time); NotFound when it was replaced meanwhile.
    static Result<Access> start(const Resolved& r);

    const std::string& path() const noexcept { return path_; }
    int fd() const noexcept { return fd_.get(); }
    bool active() const noexcept { return fd_.valid(); }
    void stop() noexcept { fd_.reset(); }

  private:
    Access(std::string path, Fd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
    std::string path_;
    Fd fd_;
};

}  // namespace tarnix::platform::bookmark
