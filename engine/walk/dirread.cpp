#include "walk/dirread.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <span>

#include "core/dirent64.h"

namespace tarnix::walk {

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

}  // namespace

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
    if (whole_) {
        pos_ = 0;
        done_ = truncated_ = false;
        replay_ = true;
        return;
    }
    ::lseek(fd_, 0, SEEK_SET);
    reset(fd_);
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
                if (errno == EINTR) continue;
                done_ = true;
                if (errno == EINVAL) {
                    truncated_ = true;
                    return Step::End;
                }
                error_ = tarnix::errorFromErrno(errno);
                if (error_ == tarnix::Error::OutOfMemory) error_ = tarnix::Error::Unexpected;
                return Step::Error;
            }
            if (n == 0) {
                done_ = true;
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
        if (reclen == 0) {
            done_ = true;
            return Step::End;
        }
        pos_ += reclen;
        if (rec.ino == 0) continue;
        const std::string_view nm = rec.name;
        if (nm.empty() || nm == "." || nm == "..") continue;

        out.name = nm;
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
                if (::fstatat(fd_, nm.data(), &out.st, AT_SYMLINK_NOFOLLOW) == 0) {
                    out.statted = true;
                    out.kind = kindOfMode(out.st.st_mode);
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
