// File helpers for everything the engine writes into its folders.
//
// Folders the engine creates are 0700 and files 0600. A file is replaced by
// writing a fixed-name ".tmp" sibling (a stale one is removed first, then it
// is opened O_CREAT|O_EXCL|O_NOFOLLOW so nobody can plant a link there),
// syncing it and renaming it over the old name.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"

namespace tarnix {

// Longest path the engine handles, NUL excluded (Linux PATH_MAX less one).
inline constexpr std::size_t kPathMax = 4095;

// An owned file descriptor; closed on destruction.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) noexcept : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) reset(std::exchange(o.fd_, -1));
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return valid(); }
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset(int fd = -1) noexcept;

  private:
    int fd_ = -1;
};

// The path form used before any comparison or lookup: trailing "/" removed,
// but never below one byte ("/" and "//" both give "/").
constexpr std::string_view trimSlashes(std::string_view path) noexcept {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

// The two questions "is this path in that folder". They differ only for "/":
//
// atOrUnder compares bytes: `path` equals `dir` or continues it with "/".
// "/" is no special case, so only "/" itself and paths starting "//" are at
// or under "/"; an empty `dir` holds nothing. For prefixes already cut at a
// component boundary (ignore-file folders, history bases).
constexpr bool atOrUnder(std::string_view path, std::string_view dir) noexcept {
    return !dir.empty() && path.starts_with(dir) &&
           (path.size() == dir.size() || path[dir.size()] == '/');
}

// pathCovers treats "/" as the root folder: true when b lies strictly below
// a, and "/" covers every other absolute path.
constexpr bool pathCovers(std::string_view a, std::string_view b) noexcept {
    if (a == "/") return b.size() > 1 && b.front() == '/';
    return b.size() > a.size() && atOrUnder(b, a);
}

// `path` is `root` itself or lies below it, "/" holding every absolute path
// (pathCovers with equality).
constexpr bool pathWithin(std::string_view path, std::string_view root) noexcept {
    return !root.empty() && (path == root || pathCovers(root, path));
}

// Creates `path` and any missing parents, each created folder with `mode`.
// An existing folder is fine; an existing non-folder is NotDir.
Status makeDirs(std::string_view path, mode_t mode = 0700);

// Opens a folder read-only (O_DIRECTORY, close-on-exec).
Result<Fd> openDir(std::string_view path);

// Refuses a folder that is not ours alone: owned by another user, or writable
// by group or others (AccessDenied).
Status checkPrivateDir(int dirfd);

// Opens a folder the engine writes in: never through a symbolic link as its
// last component (NotDir), and only when checkPrivateDir accepts it.
Result<Fd> openPrivateDir(std::string_view path);

// Removes `name` in `dirfd`; a missing file is no error.
Status removeAt(int dirfd, const char* name);

// Reads at most `limit` + 1 bytes of `name`, so a caller can tell "longer than
// limit" from "exactly limit". FileNotFound when it does not exist. Only a
// regular file is read: a symbolic link is SymLinkLoop, a folder IsDir, a
// FIFO, socket or device AccessDenied (opened without blocking, never read).
Result<std::string> readFileAt(int dirfd, const char* name, std::size_t limit);

// Writes all of `bytes`, retrying short writes and EINTR.
Status writeAll(int fd, std::string_view bytes);

// Writes all of `bytes` at file position `offset` (pwrite), retrying short
// writes and EINTR.
Status pwriteAll(int fd, std::string_view bytes, std::uint64_t offset);

// Reads into `buf` from file position `offset` (pread), retrying short reads
// and EINTR; returns the bytes read, fewer than buf.size() only at end of file.
Result<std::size_t> preadAll(int fd, std::span<char> buf, std::uint64_t offset);

// Makes the entries of folder `dirfd` durable: fsync of a fresh read-only
// descriptor of the folder (so `dirfd` may be any kind of descriptor).
Status syncDir(int dirfd);

// Opens `tmpName` in `dirfd` for writing as a fresh 0600 file: a stale file of
// that name is removed first, then O_CREAT|O_EXCL|O_NOFOLLOW.
Result<Fd> createTmpAt(int dirfd, const char* tmpName);

// Replaces `name` in `dirfd` with `bytes`: `name` + ".tmp" is written, fsynced,
// closed and renamed over `name`; with syncDir the folder is fsynced after.
// On failure the temporary file is removed and `name` is left as it was.
Status writeFileAtomic(int dirfd, std::string_view name, std::string_view bytes, bool syncDir);

}  // namespace tarnix
