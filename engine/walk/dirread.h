// Raw directory reading for the walk workers: getdents64 into a 64 KiB
// buffer, no library iterator and no allocation per entry.
//
// One DirIter belongs to one worker; it is pointed at each directory the
// worker lists in turn (reset) and keeps its buffer between directories.
// Not thread-safe.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/error.h"
#include "walk/rules.h"

namespace tarnix::walk {

inline constexpr std::size_t kDirBufferBytes = 65536;

// What a record takes from an entry's inode.
struct EntryStat {
    std::uint64_t size = 0;    // 0 when negative or not given
    std::int64_t mtimeNs = 0;  // seconds x 1,000,000,000 + nanoseconds
    std::uint64_t ino = 0;
    std::uint64_t dev = 0;  // as st_dev
    mode_t mode = 0;        // file type bits only
};

// The entry `name` of the open folder `dirfd`, not following a symbolic link
// nor triggering an automount: statx asking for those fields alone and
// taking what the file system has cached (a network file system is not
// asked again). fstatat where the kernel has no statx. False when the entry
// cannot be looked at.
bool statEntry(int dirfd, const char* name, EntryStat& out) noexcept;

class DirIter {
  public:
    struct Entry {
        std::string_view name;  // into the iterator's buffer: valid until the next call
        EntryKind kind = EntryKind::Other;
        // Set when the kind had to come from the inode (d_type DT_UNKNOWN, as
        // on XFS without ftype and on some FUSE and NFS mounts): `st` holds
        // it, so the caller need not stat the entry again.
        bool statted = false;
        EntryStat st;
    };
    enum class Step { Entry, End, Error };

    // Fills `buf` with linux_dirent64 records like getdents64; tests pass
    // their own to produce what no local file system does (DT_UNKNOWN).
    using ReadFn = long (*)(int fd, char* buf, std::size_t len) noexcept;

    // OutOfMemory when the buffer cannot be allocated. Without `read`, the
    // getdents64 system call.
    static tarnix::Result<DirIter> make(ReadFn read = nullptr) noexcept;

    // Starts reading the open directory `fd` from its current offset. The
    // iterator does not own the descriptor.
    void reset(int fd) noexcept;

    // Starts the same directory again from its first entry. A directory that
    // came whole in one read is replayed from the buffer; otherwise it is
    // read again from offset 0.
    void rewind() noexcept;

    // The first read's entries are used up and that read all but filled the
    // buffer: the directory likely goes on, and the next read would replace
    // them. Then continueFirstRead serves them again and goes on reading
    // after them, which lists a large directory once instead of twice.
    bool firstReadUsedUp() const noexcept;
    void continueFirstRead() noexcept;

    // The next entry, skipping "." and ".." and records with inode 0. With
    // `resolveUnknown` a DT_UNKNOWN entry is statted (not following links) to
    // learn its kind; when that stat fails too the entry is still returned,
    // as kind File with `statted` false. Without it such entries come back as
    // kind Other. Error: `error()` tells which (Unexpected for a failed read
    // other than EINVAL).
    Step next(Entry& out, bool resolveUnknown) noexcept;

    tarnix::Error error() const noexcept { return error_; }
    // The kernel answered EINVAL: the listing ended early.
    bool truncated() const noexcept { return truncated_; }

  private:
    DirIter(std::unique_ptr<char[]> buf, ReadFn read) noexcept
        : buf_(std::move(buf)), read_(read) {}

    std::unique_ptr<char[]> buf_;
    ReadFn read_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    int fd_ = -1;
    int reads_ = 0;        // reads that returned entries since the last reset
    bool whole_ = false;   // the directory ended after exactly one such read
    bool replay_ = false;  // serving the buffer again: no read at its end
    bool done_ = false;
    bool truncated_ = false;
    tarnix::Error error_ = tarnix::Error::Unexpected;
};

// The entry kind of a stat mode: directory, regular file, symbolic link or other.
EntryKind kindOfMode(mode_t mode) noexcept;

}  // namespace tarnix::walk
