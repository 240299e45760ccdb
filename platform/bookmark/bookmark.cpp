/*
 * Writes a folder's path and identity into a byte record, finds the folder again from such a
 * record, and opens a descriptor on it. Identity is device and inode, plus the birth time where
 * available, and the same comparison serves resolving and opening. Resolving tries the recorded
 * path first, then scans its parent. Access::start compares again, because the folder may be
 * replaced after it was resolved.
 */
#include "platform/bookmark/bookmark.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace tarnix::platform::bookmark {
namespace {

constexpr char kMagic[8] = {'T', 'N', 'X', 'B', 'M', 'R', 'K', 0};
constexpr std::uint32_t kVersion = 1;
// 8 (magic) + 4 (version) + 4 (path length) + 8 (device) + 8 (inode); makeBookmark's order of put
// calls must match the offsets resolveBookmark reads.
constexpr std::size_t kHeaderSize = 32;

template <class T>
void put(std::string& out, const T& v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// memcpy, because the offset may be unaligned, as for a birth time after a path of odd length. The
// caller must have checked that the value lies within the data.
template <class T>
T get(std::string_view data, std::size_t at) {
    T v;
    std::memcpy(&v, data.data() + at, sizeof v);
    return v;
}

constexpr std::size_t kBirthSize = 12;  // i64 seconds, u32 nanoseconds

// The birth time of what `name` in folder `fd` (or `fd` itself, for an empty
// name) names, when the file system records one; `flags` as for statx.
struct Birth {
    bool known = false;
    std::int64_t sec = 0;
    std::uint32_t nsec = 0;
};
Birth birthOf(int fd, const char* name, int flags) {
    struct statx sx {};
    if (*name == '\0') flags |= AT_EMPTY_PATH;
    // statx can succeed without a birth time, so the mask is checked too; either way the birth is
    // unknown, not an error.
    if (::statx(fd, name, flags, STATX_BTIME, &sx) != 0 || (sx.stx_mask & STATX_BTIME) == 0)
        return {};
    return {true, sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
}

bool sameFolder(const struct stat& st, const Resolved& r) {
    return S_ISDIR(st.st_mode) && st.st_dev == r.device && st.st_ino == r.inode;
}

// Device and inode match; the birth time must match too where both the
// record and the file system have one (an inode may be reused).
bool sameFolderAt(int fd, const char* name, int flags, const struct stat& st, const Resolved& r) {
    if (!sameFolder(st, r)) return false;
    if (!r.hasBirth) return true;
    const Birth b = birthOf(fd, name, flags);
    return !b.known || (b.sec == r.birthSec && b.nsec == r.birthNsec);
}

}  // namespace

Result<std::string> makeBookmark(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.size() > kPathMax ||
        path.find('\0') != std::string_view::npos)
        return Error::InvalidArg;
    // Without its trailing slash "/a/docs/" is recorded as "/a/docs", so the last slash separates
    // the parent when a rename is looked for.
    std::string p(trimSlashes(path));
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return errorFromErrno(errno);
    if (!S_ISDIR(st.st_mode)) return Error::NotDir;

    std::string out;
    out.reserve(kHeaderSize + p.size());
    out.append(kMagic, sizeof kMagic);
    put(out, kVersion);
    put(out, static_cast<std::uint32_t>(p.size()));
    put(out, static_cast<std::uint64_t>(st.st_dev));
    put(out, static_cast<std::uint64_t>(st.st_ino));
    out += p;
    if (const Birth b = birthOf(AT_FDCWD, p.c_str(), 0); b.known) {
        put(out, b.sec);
        put(out, b.nsec);
    }
    return out;
}

Result<Resolved> resolveBookmark(std::string_view data) {
    if (data.size() < kHeaderSize || std::memcmp(data.data(), kMagic, sizeof kMagic) != 0 ||
        get<std::uint32_t>(data, 8) != kVersion)
        return Error::InvalidArg;
    auto len = get<std::uint32_t>(data, 12);
    const std::size_t rest = data.size() - kHeaderSize;
    // Only two sizes are valid: with a 9-byte path, 9 or 21 bytes must follow the header.
    if (rest != len && rest != std::size_t{len} + kBirthSize) return Error::InvalidArg;
    std::string_view path = data.substr(kHeaderSize, len);
    // The same rules as in makeBookmark, since the data comes from the caller. A NUL would make
    // the C calls below see a shorter path than the one recorded.
    if (path.empty() || path.front() != '/' || path.size() > kPathMax ||
        path.find('\0') != std::string_view::npos)
        return Error::InvalidArg;
    Resolved r{std::string(path), false, get<std::uint64_t>(data, 16),
               get<std::uint64_t>(data, 24)};
    if (rest != len) {
        r.hasBirth = true;
        r.birthSec = get<std::int64_t>(data, kHeaderSize + len);
        r.birthNsec = get<std::uint32_t>(data, kHeaderSize + len + 8);
    }

    struct stat st;
    if (::stat(r.path.c_str(), &st) == 0 && sameFolderAt(AT_FDCWD, r.path.c_str(), 0, st, r))
        return r;

    // Renamed within its parent? Look for the same folder among the siblings.
    if (r.path == "/") return Error::NotFound;
    std::size_t slash = r.path.rfind('/');
    // For "/a/docs" the parent is "/a"; for "/docs" the slash is at 0 and is kept, giving "/".
    std::string parent = r.path.substr(0, slash == 0 ? 1 : slash);
    int pfd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (pfd < 0) return Error::NotFound;
    // Once fdopendir succeeds, closedir also closes pfd; only on failure is it still ours to
    // close.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(pfd), &::closedir);
    if (!dir) {
        ::close(pfd);
        return Error::NotFound;
    }
    while (const dirent* e = ::readdir(dir.get())) {
        // The inode in the directory entry spares a stat of every sibling; device, kind and birth
        // time are checked next.
        if (e->d_ino != r.inode || std::strcmp(e->d_name, ".") == 0 ||
            std::strcmp(e->d_name, "..") == 0)
            continue;
        // Links are not followed, so a sibling link to the folder is not taken for the folder.
        if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !sameFolderAt(::dirfd(dir.get()), e->d_name, AT_SYMLINK_NOFOLLOW, st, r))
            continue;
        if (parent.back() != '/') parent += '/';
        r.path = parent;
        r.path += e->d_name;
        r.stale = true;
        return r;
    }
    return Error::NotFound;
}

Result<Access> Access::start(const Resolved& r) {
    Fd fd(::open(r.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return errno == ENOENT || errno == ENOTDIR ? Error::NotFound : errorFromErrno(errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return errorFromErrno(errno);
    // Compared through the open descriptor, so what was checked is what the Access holds, even if
    // the path changes now.
    if (!sameFolderAt(fd.get(), "", 0, st, r)) return Error::NotFound;
    return Access(r.path, std::move(fd));
}

}  // namespace tarnix::platform::bookmark
