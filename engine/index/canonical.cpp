#include "index/canonical.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/dirent64.h"
#include "index/path_hash.h"

#ifndef FS_CASEFOLD_FL
#define FS_CASEFOLD_FL 0x40000000
#endif

namespace tarnix::canonical {
namespace {

constexpr std::size_t kPathMax = 4096;

// File systems that may match names regardless of case or normal form.
constexpr std::uint32_t kFoldingTypes[] = {
    0x4d44,      // vfat / msdos
    0x2011BAB0,  // exFAT
    0x5346544e,  // NTFS (ntfs)
    0x7366746e,  // NTFS (ntfs3)
    0x517B,      // SMB
    0xFE534D42,  // SMB2
    0xFF534D42,  // CIFS
    0x4244,      // HFS
    0x482b,      // HFS+
    0x9660,      // ISO 9660
    0x65735546,  // FUSE (ntfs-3g, ciopfs and other user-space file systems)
    0x786f4256,  // VirtualBox shared folders
};
// File systems whose folders fold case when they carry FS_CASEFOLD_FL.
constexpr std::uint32_t kCasefoldFlagTypes[] = {
    0xEF53,      // ext4
    0xF2F52010,  // f2fs
    0x01021994,  // tmpfs
};

template <std::size_t N>
bool contains(const std::uint32_t (&types)[N], std::uint32_t t) {
    for (std::uint32_t x : types) {
        if (x == t) return true;
    }
    return false;
}

}  // namespace

namespace detail {

bool mayFoldNames(const char* dir) noexcept {
    struct statfs fs {};
    if (statfs(dir, &fs) != 0) return true;
    const auto type = static_cast<std::uint32_t>(fs.f_type);
    if (contains(kFoldingTypes, type)) return true;
    if (!contains(kCasefoldFlagTypes, type)) return false;
    const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return true;
    int flags = 0;
    const bool folds = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
    close(fd);
    return folds;
}

bool listsName(const char* dir, std::string_view name) noexcept {
    const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    alignas(8) std::array<char, 8192> buf;
    bool found = false;
    for (;;) {
        const ssize_t n = getdents64(fd, buf.data(), buf.size());
        if (n <= 0) break;
        for (std::size_t pos = 0; pos < static_cast<std::size_t>(n);) {
            Dirent64 rec;
            const std::size_t reclen = decodeDirent64(
                std::span<const char>(buf.data() + pos, static_cast<std::size_t>(n) - pos), rec);
            if (reclen == 0) break;
            if (rec.name == name) {
                found = true;
                break;
            }
            pos += reclen;
        }
        if (found) break;
    }
    close(fd);
    return found;
}

}  // namespace detail

bool existsExactly(std::string_view path) noexcept {
    if (path.empty() || path.size() >= kPathMax) return false;
    if (path.find('\0') != std::string_view::npos) return false;  // no such path
    std::array<char, kPathMax> buf;
    std::memcpy(buf.data(), path.data(), path.size());
    buf[path.size()] = '\0';
    struct stat st {};
    if (lstat(buf.data(), &st) != 0) return false;

    const std::string_view trimmed = tarnix::index::trimTrailingSlashes(path);
    const std::string_view name = tarnix::index::lastComponent(trimmed);
    if (name.empty() || name == "." || name == "..") return true;  // nothing spelled to compare
    // The parent folder: what precedes the last "/", "/" itself, or "." for
    // a bare relative name.
    const std::size_t slash = trimmed.size() - name.size();
    if (slash == 0) {
        std::memcpy(buf.data(), ".", 2);
    } else if (slash == 1) {
        std::memcpy(buf.data(), "/", 2);
    } else {
        buf[slash - 1] = '\0';  // buf still holds the path; cut it at that "/"
    }
    if (!detail::mayFoldNames(buf.data())) return true;
    return detail::listsName(buf.data(), name);
}

}  // namespace tarnix::canonical
