/*
 * Lists one folder in stages: checks that give a wrong path or a missing permission its own error
 * kind, then a directory stream, then a statx per name relative to that stream. A failed readdir
 * discards everything collected, while a failed statx drops just that entry.
 */
#include "platform/files/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace tarnix::platform {

namespace {

struct DirCloser {
    void operator()(DIR* d) const noexcept { ::closedir(d); }
};

std::chrono::system_clock::time_point fromStatx(const struct statx_timestamp& t) {
    using namespace std::chrono;
    return system_clock::time_point(
        duration_cast<system_clock::duration>(seconds(t.tv_sec) + nanoseconds(t.tv_nsec)));
}

}  // namespace

std::variant<std::vector<FolderEntry>, FolderError> listFolder(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return FolderError{FolderError::Kind::missing, 0};
    // Search permission counts as well as read: with read alone the names could be listed but
    // their statx calls would fail, giving an empty list instead of an error.
    if (::access(path.c_str(), R_OK | X_OK) != 0)
        return FolderError{FolderError::Kind::notReadable, errno};
    std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
    if (!dir) return FolderError{FolderError::Kind::listing, errno};
    const int fd = ::dirfd(dir.get());
    std::vector<FolderEntry> entries;
    for (;;) {
        // readdir returns null both at the end and on failure. Only errno tells them apart, and
        // the statx below may have left a value in it, so it is cleared before each call.
        errno = 0;
        const struct dirent* d = ::readdir(dir.get());
        if (!d) {
            if (errno != 0) return FolderError{FolderError::Kind::listing, errno};
            break;
        }
        if (d->d_name[0] == '.') continue;  // hidden, and "." and ".."
        struct statx sx {};
        if (::statx(fd, d->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_BTIME,
                    &sx) != 0)
            continue;
        FolderEntry e;
        e.name = d->d_name;
        e.regular = (sx.stx_mask & STATX_TYPE) && S_ISREG(sx.stx_mode);
        // Without the bit in the mask the field was not filled in, so `created` stays empty
        // instead of claiming 1970.
        if (sx.stx_mask & STATX_BTIME) e.created = fromStatx(sx.stx_btime);
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace tarnix::platform
