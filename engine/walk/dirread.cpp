/*
 * Lists directories by pulling raw kernel records into one buffer and handing them out one by one,
 * and looks up an entry's inode fields. A DirIter starts without a directory, so reset must come
 * before next. From then on next refills the buffer whenever pos_ reaches end_, decodes a record,
 * drops the ones that are no real entry and sorts the rest by kind, going to statEntry when the
 * record does not tell. rewind and continueFirstRead only move positions where the buffer still
 * holds what is needed. The one state shared between iterators is g_statx, which picks the system
 * call for the whole process.
 */
#include "walk/dirread.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>

#include "core/dirent64.h"

namespace tarnix::walk {

// Mode 0, which statEntry leaves when statx reports no type, matches none of the tests and comes
// out as Other.
EntryKind kindOfMode(mode_t mode) noexcept {
    if (S_ISDIR(mode)) return EntryKind::Directory;
    if (S_ISREG(mode)) return EntryKind::File;
    if (S_ISLNK(mode)) return EntryKind::Symlink;
    return EntryKind::Other;
}

namespace {

long readEntries(int fd, char* buf, std::size_t len) noexcept {
    return ::getdents64(fd, buf, len);
}

// Cleared once the kernel (or a sandbox's filter) refuses statx.
std::atomic<bool> g_statx{true};

// Fills the same fields in the same form as the statx branch of statEntry, so a caller cannot tell
// which call answered. On failure `out` is left untouched.
bool fstatEntry(int dirfd, const char* name, EntryStat& out) noexcept {
    struct stat st;
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) return false;
    // A negative size cast straight to unsigned would become an enormous one.
    out.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    // Widened before multiplying: 2 s and 5 ns give 2,000,000,005.
    out.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    out.ino = st.st_ino;
    out.dev = st.st_dev;
    out.mode = st.st_mode & S_IFMT;
    return true;
}

}  // namespace

bool statEntry(int dirfd, const char* name, EntryStat& out) noexcept {
    // Relaxed order is enough: the flag guards no other data, and a thread that still sees the old
    // value merely tries statx once more.
    if (g_statx.load(std::memory_order_relaxed)) {
        constexpr unsigned kWanted = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_INO;
        struct statx sx;
        if (::statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
                    kWanted, &sx) == 0) {
            // stx_mask names the fields the file system really filled in; the others are stored as
            // 0.
            const auto has = [&](unsigned field) { return (sx.stx_mask & field) != 0; };
            // A size past the largest off_t is one fstatat gives as negative.
            out.size = has(STATX_SIZE) && sx.stx_size <= INT64_MAX ? sx.stx_size : 0;
            out.mtimeNs = has(STATX_MTIME)
                              ? static_cast<std::int64_t>(sx.stx_mtime.tv_sec) * 1'000'000'000 +
                                    sx.stx_mtime.tv_nsec
                              : 0;
            out.ino = has(STATX_INO) ? sx.stx_ino : 0;
            // statx splits the device number; joined again it compares equal to the st_dev that
            // fstatEntry stores.
            out.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
            out.mode = has(STATX_TYPE) ? sx.stx_mode & S_IFMT : 0;
            return true;
        }
        // Refused rather than failed (an old kernel, or a sandbox's filter
        // that answers EPERM): fstatat from now on, once it works.
        if (errno != ENOSYS && errno != EPERM) return false;
        // When fstatat fails too, the flag stays set, so trouble with one entry does not switch
        // statx off for all later ones.
        if (!fstatEntry(dirfd, name, out)) return false;
        g_statx.store(false, std::memory_order_relaxed);
        return true;
    }
    return fstatEntry(dirfd, name, out);
}

tarnix::Result<DirIter> DirIter::make(ReadFn read) noexcept {
    std::unique_ptr<char[]> buf(new (std::nothrow) char[kDirBufferBytes]);
    if (!buf) return tarnix::Error::OutOfMemory;
    return DirIter(std::move(buf), read ? read : &readEntries);
}

void DirIter::reset(int fd) noexcept {
    fd_ = fd;
    pos_ = end_ = 0;
    reads_ = 0;
    done_ = truncated_ = whole_ = replay_ = false;
    error_ = tarnix::Error::Unexpected;
}

void DirIter::rewind() noexcept {
    // whole_ and end_ are kept, so a replayed directory can be rewound again, still without a
    // system call.
    if (whole_) {
        pos_ = 0;
        done_ = truncated_ = false;
        replay_ = true;
        return;
    }
    ::lseek(fd_, 0, SEEK_SET);
    reset(fd_);
}

bool DirIter::firstReadUsedUp() const noexcept {
    // A record is at most 19 bytes and a name of 255 bytes and its NUL,
    // rounded up to 8 bytes: a read that left less room stopped for room.
    constexpr std::size_t kLargestRecord = 280;
    // The arithmetic is 19 + 255 + 1 = 275, rounded up to 280. A first read of 65,256 bytes left
    // exactly 280 free and gives false; one of 65,264 bytes gives true.
    return reads_ == 1 && !done_ && !replay_ && pos_ >= end_ &&
           end_ + kLargestRecord > kDirBufferBytes;
}

// Valid only while firstReadUsedUp() holds, since a second read overwrites the buffer. The
// descriptor's offset is not moved, so the next read carries on behind these entries.
// firstReadUsedUp() turns true again once they have been served a second time.
void DirIter::continueFirstRead() noexcept {
    pos_ = 0;
}

DirIter::Step DirIter::next(Entry& out, bool resolveUnknown) noexcept {
    for (;;) {
        if (done_) return Step::End;
        if (pos_ >= end_) {
            if (replay_) {
                done_ = true;
                return Step::End;
            }
            const long n = read_(fd_, buf_.get(), kDirBufferBytes);
            if (n < 0) {
                // An interrupted read delivered nothing, so it is simply repeated.
                if (errno == EINTR) continue;
                done_ = true;
                if (errno == EINVAL) {
                    // Reported as End, not Error: a caller that needs a complete listing has to
                    // ask truncated().
                    truncated_ = true;
                    return Step::End;
                }
                error_ = tarnix::errorFromErrno(errno);
                if (error_ == tarnix::Error::OutOfMemory) error_ = tarnix::Error::Unexpected;
                return Step::Error;
            }
            if (n == 0) {
                done_ = true;
                // With one filling read the buffer still holds every record. An empty directory
                // has reads_ 0 and is read again on rewind.
                whole_ = reads_ == 1 && end_ != 0;
                return Step::End;
            }
            ++reads_;
            pos_ = 0;
            end_ = static_cast<std::size_t>(n);
        }
        Dirent64 rec;
        const std::size_t reclen =
            decodeDirent64(std::span<const char>(buf_.get() + pos_, end_ - pos_), rec);
        // A length of 0 would leave pos_ in place and decode the same bytes again.
        if (reclen == 0) {
            done_ = true;
            return Step::End;
        }
        // Advanced before the filters below, so that their `continue` reaches the next record.
        pos_ += reclen;
        if (rec.ino == 0) continue;
        const std::string_view nm = rec.name;
        if (nm.empty() || nm == "." || nm == "..") continue;

        out.name = nm;
        // Callers may reuse `out`: `st` is not cleared here and means something only when statted
        // is true.
        out.statted = false;
        switch (rec.type) {
            case DT_DIR:
                out.kind = EntryKind::Directory;
                break;
            case DT_REG:
                out.kind = EntryKind::File;
                break;
            case DT_LNK:
                out.kind = EntryKind::Symlink;
                break;
            case DT_UNKNOWN:
                // Some file systems never fill d_type: ask the inode. An
                // entry that cannot be statted is kept rather than lost.
                out.kind = EntryKind::Other;
                if (!resolveUnknown) break;
                out.kind = EntryKind::File;
                // The name lies in the record with its closing NUL, so it can go to the system
                // call without a copy.
                if (statEntry(fd_, nm.data(), out.st)) {
                    out.statted = true;
                    out.kind = kindOfMode(out.st.mode);
                }
                break;
            default:
                out.kind = EntryKind::Other;
                break;
        }
        return Step::Entry;
    }
}

}  // namespace tarnix::walk
