/*
 * Reads a regular file together with a snapshot of its identity, and later swaps in new contents
 * only if a second read gives an equal snapshot. readOpenFile serves both reads, so the two
 * snapshots are built the same way. In between, the new bytes, owner, mode and user attributes go
 * to a temporary file in the target's folder, which is synced before the comparison and the
 * rename. The replace opens the folder once and resolves its names against that descriptor. The
 * int helpers return 0 or an errno.
 */
#include "platform/files/safe_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/fsutil.h"

namespace tarnix::platform {

namespace {

std::int64_t nanoseconds(const timespec& t) {
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Reads the regular file open as `fd` whole, with what it is now.
std::variant<ReadForReplace, int> readOpenFile(int fd, std::uint64_t limit) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    if (std::uint64_t(st.st_size) > limit) return EFBIG;
    ReadForReplace out;
    out.bytes.resize(std::size_t(st.st_size));
    std::size_t done = 0;
    // Read to the end, not to the size fstat gave: a file that grows while
    // it is read must not pass for its shorter self.
    while (true) {
        // A 9-byte file fills its buffer with the first read; the buffer then grows to 4105 bytes
        // so that the next read can return 0 and prove the end. An empty file grows its buffer at
        // once, because a read of 0 bytes would return 0 whatever the file holds.
        if (done == out.bytes.size()) {
            if (out.bytes.size() > limit) return EFBIG;
            out.bytes.resize(out.bytes.size() + 4096);
        }
        const ssize_t n = ::read(fd, out.bytes.data() + done, out.bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) break;
        done += std::size_t(n);
    }
    out.bytes.resize(done);
    // Size and times are from the fstat made before reading, while the hash covers the bytes
    // actually read.
    out.snapshot =
        FileSnapshot{std::uint64_t(st.st_dev),  std::uint64_t(st.st_ino),
                     std::uint64_t(st.st_size), nanoseconds(st.st_mtim),
                     nanoseconds(st.st_ctim),   XXH64(out.bytes.data(), out.bytes.size(), 0)};
    return out;
}

// O_NOFOLLOW makes the open fail if the resolved name has since become a symbolic link. O_NONBLOCK
// keeps the open of a FIFO from waiting for a writer, so that readOpenFile gets to refuse it with
// EINVAL.
constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Needs an absolute path, as realpath gives. "/home/a.txt" becomes "/home" and "a.txt"; "/a.txt"
// has its slash at 0 and would give an empty folder name without the special case.
std::pair<std::string, std::string> splitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == 0) return {"/", path.substr(1)};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// write may take only part of the bytes, so the view shrinks by what was accepted until nothing is
// left.
int writeAllBytes(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(std::size_t(n));
    }
    return 0;
}

// Copies the "user." extended attributes of `from` to `to`. A file system
// without extended attributes has none to copy.
int copyUserAttributes(int from, int to) {
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? 0 : errno;
    std::vector<char> names;
    // The list may grow between the two calls; ask again while it does.
    while (true) {
        // The extra byte keeps the buffer from being empty: with a size of 0, flistxattr only
        // reports the length it needs and fills in nothing.
        names.resize(std::size_t(size) + 1);
        size = ::flistxattr(from, names.data(), names.size());
        if (size >= 0) break;
        if (errno != ERANGE) return errno;
        size = ::flistxattr(from, nullptr, 0);
        if (size < 0) return errno;
    }
    std::vector<char> value;
    // The list is a run of null-terminated names. For "user.a" and "user.b", `at` goes 0, 7, 14,
    // and 14 equals `size`.
    for (std::size_t at = 0; at < std::size_t(size);) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        if (name.rfind("user.", 0) != 0) continue;
        ssize_t length = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (length < 0) {
            if (errno == ENODATA) continue;  // removed meanwhile
            return errno;
        }
        value.resize(std::size_t(length) + 1);
        length = ::fgetxattr(from, name.c_str(), value.data(), value.size());
        if (length < 0) return errno;
        if (::fsetxattr(to, name.c_str(), value.data(), std::size_t(length), 0) != 0) return errno;
    }
    return 0;
}

}  // namespace

std::variant<ReadForReplace, int> readForReplace(std::string_view path, std::uint64_t limit) {
    std::unique_ptr<char, decltype(&std::free)> resolved(
        ::realpath(std::string(path).c_str(), nullptr), &std::free);
    if (!resolved) return errno;
    Fd fd(::open(resolved.get(), kReadFlags));
    if (!fd) return errno;
    auto read = readOpenFile(fd.get(), limit);
    if (auto* value = std::get_if<ReadForReplace>(&read)) value->path = resolved.get();
    return read;
}

std::optional<ReplaceFailure> replaceFileSafely(const ReadForReplace& read, std::string_view bytes,
                                                const ReplaceOptions& options) {
    auto system = [](int err) { return ReplaceFailure{ReplaceFailure::Kind::system, err}; };
    const auto [folder, name] = splitPath(read.path);
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return system(errno);
    Fd original(::openat(dir.get(), name.c_str(), kReadFlags));
    if (!original) return system(errno);
    struct stat st {};
    if (::fstat(original.get(), &st) != 0) return system(errno);

    const char* tmpName = options.temporaryName.c_str();
    // O_EXCL turns an existing file of this name into EEXIST, returned without `fail`, so that
    // file is not unlinked. Mode 0600 keeps the new contents private until the target's owner and
    // mode are applied.
    Fd tmp(
        ::openat(dir.get(), tmpName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!tmp) return system(errno);
    // The failure is built from errno before this runs, so the close and the unlink cannot alter
    // the reported error.
    auto fail = [&](ReplaceFailure failure) {
        tmp.reset();
        ::unlinkat(dir.get(), tmpName, 0);
        return failure;
    };
    auto step = [&](ReplaceStep s) {
        if (options.onStep) options.onStep(s);
    };
    if (int err = writeAllBytes(tmp.get(), bytes)) return fail(system(err));
    // The owner before the mode: a change of owner clears set-id bits.
    struct stat mine {};
    if (::fstat(tmp.get(), &mine) != 0) return fail(system(errno));
    if ((mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) &&
        ::fchown(tmp.get(), st.st_uid, st.st_gid) != 0)
        return fail(system(errno));
    if (::fchmod(tmp.get(), st.st_mode & 07777) != 0) return fail(system(errno));
    if (int err = copyUserAttributes(original.get(), tmp.get())) return fail(system(err));
    // Synced before the rename, or a system crash could leave the target's name on a file whose
    // data never reached the disk.
    if (::fsync(tmp.get()) != 0) return fail(system(errno));
    step(ReplaceStep::temporaryWritten);

    // The file must still be the one the caller read.
    Fd now(::openat(dir.get(), name.c_str(), kReadFlags));
    if (!now && errno != ENOENT) return fail(system(errno));
    // A deleted file becomes ENOENT here and one that grew well past the old size becomes EFBIG
    // without being read whole; neither yields a value, so both end as `changed`.
    const auto current = now ? readOpenFile(now.get(), read.snapshot.size + 1)
                             : std::variant<ReadForReplace, int>(ENOENT);
    const auto* value = std::get_if<ReadForReplace>(&current);
    // The comparison includes ctime, so a chmod or an attribute edit since the read counts as a
    // change even when the bytes are the same.
    if (!value || !(value->snapshot == read.snapshot))
        return fail(ReplaceFailure{ReplaceFailure::Kind::changed, 0});
    step(ReplaceStep::beforeRename);
    if (::renameat(dir.get(), tmpName, dir.get(), name.c_str()) != 0) return fail(system(errno));
    step(ReplaceStep::renamed);
    ::fsync(dir.get());  // the rename is done; a failed folder sync cannot undo it
    return std::nullopt;
}

}  // namespace tarnix::platform
