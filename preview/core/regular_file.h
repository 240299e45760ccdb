// RegularFile: the one way the preview's readers open a file. The open is
// O_NONBLOCK|O_NOFOLLOW and checked with fstat, so a FIFO, socket or device
// (or a link swapped in after the caller resolved the path) is refused
// instead of blocking the reader.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstdint>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "preview/core/file_readers.h"

namespace tarnix::preview::readers {

// An open descriptor of a regular file, closed when it goes; a close
// failure is ignored (the file was only read).
class RegularFile {
  public:
    explicit RegularFile(const QString& path) {
        const QByteArray p = QFile::encodeName(path);
        fd_ = ::open(p.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
        if (fd_ < 0) {
            errno_ = errno;
            error_ = ReadError::open;
            return;
        }
        struct stat st {};
        if (::fstat(fd_, &st) != 0) {
            errno_ = errno;
        } else if (!S_ISREG(st.st_mode)) {
            errno_ = EINVAL;
            error_ = ReadError::notRegular;
        } else {
            return;
        }
        ::close(fd_);
        fd_ = -1;
    }
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile() {
        if (fd_ >= 0) ::close(fd_);
    }

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    ReadError error() const { return error_; }
    int errnoValue() const { return errno_; }

    bool seek(std::uint64_t offset) {
        if (::lseek(fd_, off_t(offset), SEEK_SET) >= 0) return true;
        errno_ = errno;
        return false;
    }

    // Reads up to `limit` bytes from the current position; none on a read error.
    std::optional<QByteArray> read(std::uint64_t limit) {
        QByteArray out;
        out.resize(qsizetype(limit));
        qsizetype have = 0;
        while (have < out.size()) {
            const ssize_t n = ::read(fd_, out.data() + have, std::size_t(out.size() - have));
            if (n < 0) {
                if (errno == EINTR) continue;
                errno_ = errno;
                return std::nullopt;
            }
            if (n == 0) break;
            have += n;
        }
        out.resize(have);
        return out;
    }

  private:
    int fd_ = -1;
    int errno_ = 0;
    ReadError error_ = ReadError::open;
};

}  // namespace tarnix::preview::readers
