/*
 * Works on folders and files through POSIX calls and hands failures back as Error values, mostly
 * by way of errorFromErrno. The folder openers return an Fd that closes itself, and the functions
 * taking a dirfd work relative to such a descriptor, so a folder renamed meanwhile does not
 * redirect them. writeFileAtomic joins the steps: createTmpAt clears the temporary name through
 * removeAt, writeAll fills the new file, and a rename puts it in place. errno is read before
 * another system call can change it.
 */
#include "core/fsutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>

namespace tarnix {

// Takes ownership of fd. It must not be the descriptor already held, which would be closed first
// and then kept as a dead number.
void Fd::reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

Status makeDirs(std::string_view path, mode_t mode) {
    if (path.empty()) return Error::InvalidArg;
    if (path.size() > kPathMax) return Error::NameTooLong;
    std::string p(trimSlashes(path));
    struct stat st {};
    // Any failure of stat, not just a missing path, goes on to the loop; the calls below then
    // report the cause.
    if (::stat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? Status{} : Status{Error::NotDir};
    // Create each missing component from the top; an existing one is fine.
    for (std::size_t i = 1; i <= p.size(); ++i) {
        // Cuts at each "/" and at the end: "/a/b" makes "/a" at i = 2 and "/a/b" at i = 4.
        // Starting at 1 keeps a leading "/" from giving an empty part.
        if (i != p.size() && p[i] != '/') continue;
        std::string part = p.substr(0, i);
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return errorFromErrno(errno);
    }
    // EEXIST also comes back for a plain file of that name, so the end result is looked at once
    // more.
    if (::stat(p.c_str(), &st) != 0) return errorFromErrno(errno);
    return S_ISDIR(st.st_mode) ? Status{} : Status{Error::NotDir};
}

Result<Fd> openDir(std::string_view path) {
    if (path.empty()) return Error::InvalidArg;
    if (path.size() > kPathMax) return Error::NameTooLong;
    std::string p(path);
    int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errorFromErrno(errno);
    return Fd(fd);
}

Status checkPrivateDir(int dirfd) {
    struct stat st {};
    if (::fstat(dirfd, &st) != 0) return errorFromErrno(errno);
    if (!S_ISDIR(st.st_mode)) return Error::NotDir;
    // Only the write bits count: 0755 passes, 0770 fails on the group bit.
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return Error::AccessDenied;
    return {};
}

Result<Fd> openPrivateDir(std::string_view path) {
    if (path.empty()) return Error::InvalidArg;
    if (path.size() > kPathMax) return Error::NameTooLong;
    // With a trailing "/" the system would resolve a link in the last component in spite of
    // O_NOFOLLOW.
    const std::string p(trimSlashes(path));
    Fd fd(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return errno == ELOOP ? Error::NotDir : errorFromErrno(errno);
    if (Status s = checkPrivateDir(fd.get()); !s) return s.error();
    return fd;
}

Status removeAt(int dirfd, const char* name) {
    // With flags 0 unlinkat removes no folder, so a folder under this name is an error.
    if (::unlinkat(dirfd, name, 0) == 0 || errno == ENOENT) return {};
    return errorFromErrno(errno);
}

Result<std::string> readFileAt(int dirfd, const char* name, std::size_t limit) {
    // Whoever can write the folder may have put anything under the name: a
    // link is refused, a FIFO does not block the open, and only a regular
    // file is read (a device or FIFO would give bytes without end).
    Fd fd(::openat(dirfd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd) return errorFromErrno(errno);
    struct stat st {};
    // Asks the open descriptor, not the name, so the checks hold for the very file that is read
    // below.
    if (::fstat(fd.get(), &st) != 0) return errorFromErrno(errno);
    if (S_ISDIR(st.st_mode)) return Error::IsDir;
    if (!S_ISREG(st.st_mode)) return Error::AccessDenied;
    // Room for what the file holds now, never more than the limit allows;
    // a file that grows meanwhile is read on up to the limit.
    const std::size_t cap = limit == SIZE_MAX ? limit : limit + 1;
    const auto size = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
    std::string out;
    try {
        // The byte beyond the size lets the read that finds end of file run without growing the
        // buffer. For 6 bytes and limit 6 that is room for 7; with limit 3 it is 4, and reading
        // stops there.
        out.resize(std::min(cap, size + 1));
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    std::size_t got = 0;
    while (got < cap) {
        if (got == out.size()) {
            try {
                // The buffer is never empty here, since both cap and size + 1 are at least 1, so
                // doubling always gains room.
                out.resize(std::min(cap, out.size() * 2));
            } catch (const std::bad_alloc&) {
                return Error::OutOfMemory;
            }
        }
        ssize_t n = ::read(fd.get(), out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errorFromErrno(errno);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

// Writes at the descriptor's current position. After a failure part of the bytes may already be
// written.
Status writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errorFromErrno(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Status pwriteAll(int fd, std::string_view bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errorFromErrno(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        // Moves in step with the bytes left: if 4 of 10 bytes go out at offset 100, the other 6
        // follow at 104.
        offset += static_cast<std::uint64_t>(n);
    }
    return {};
}

Result<std::size_t> preadAll(int fd, std::span<char> buf, std::uint64_t offset) {
    std::size_t got = 0;
    while (got < buf.size()) {
        ssize_t n =
            ::pread(fd, buf.data() + got, buf.size() - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errorFromErrno(errno);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

Status syncDir(int dirfd) {
    Fd dir(::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return errorFromErrno(errno);
    if (::fsync(dir.get()) != 0) return errorFromErrno(errno);
    return {};
}

Result<Fd> createTmpAt(int dirfd, const char* tmpName) {
    if (Status s = removeAt(dirfd, tmpName); !s) return s.error();
    // O_EXCL makes the open fail if something took the name again after the removal.
    int fd = ::openat(dirfd, tmpName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errorFromErrno(errno);
    return Fd(fd);
}

Status writeFileAtomic(int dirfd, std::string_view name, std::string_view bytes, bool syncDir) {
    std::string target(name);
    std::string tmp = target + ".tmp";
    Result<Fd> fd = createTmpAt(dirfd, tmp.c_str());
    if (!fd) return fd.error();
    Status s = writeAll(fd->get(), bytes);
    // The data must be on disk before the rename, or a crash could leave the name on an incomplete
    // file. Each step runs or reports only while s is still good, so the first error is the one
    // returned.
    if (s && ::fsync(fd->get()) != 0) s = errorFromErrno(errno);
    // release() gives up ownership, so the destructor does not close the number a second time;
    // closing by hand lets the result be checked.
    int closeRc = ::close(fd->release());
    if (s && closeRc != 0) s = errorFromErrno(errno);
    if (s && ::renameat(dirfd, tmp.c_str(), dirfd, target.c_str()) != 0) s = errorFromErrno(errno);
    if (!s) {
        ::unlinkat(dirfd, tmp.c_str(), 0);
        return s;
    }
    if (syncDir) ::fsync(dirfd);  // the rename is done; a failed folder sync cannot undo it
    return {};
}

}  // namespace tarnix
