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
constexpr std::size_t kHeaderSize = 32;

template <class T>
void put(std::string& out, const T& v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

template <class T>
T get(std::string_view data, std::size_t at) {
    T v;
    std::memcpy(&v, data.data() + at, sizeof v);
    return v;
}

bool sameFolder(const struct stat& st, std::uint64_t dev, std::uint64_t ino) {
    return S_ISDIR(st.st_mode) && st.st_dev == dev && st.st_ino == ino;
}

}  // namespace

Result<std::string> makeBookmark(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.size() > kPathMax ||
        path.find('\0') != std::string_view::npos)
        return Error::InvalidArg;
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
    return out;
}

Result<Resolved> resolveBookmark(std::string_view data) {
    if (data.size() < kHeaderSize || std::memcmp(data.data(), kMagic, sizeof kMagic) != 0 ||
        get<std::uint32_t>(data, 8) != kVersion)
        return Error::InvalidArg;
    auto len = get<std::uint32_t>(data, 12);
    std::string_view path = data.substr(kHeaderSize);
    if (path.size() != len || path.empty() || path.front() != '/' || path.size() > kPathMax ||
        path.find('\0') != std::string_view::npos)
        return Error::InvalidArg;
    Resolved r{std::string(path), false, get<std::uint64_t>(data, 16), get<std::uint64_t>(data, 24)};

    struct stat st;
    if (::stat(r.path.c_str(), &st) == 0 && sameFolder(st, r.device, r.inode)) return r;

    // Renamed within its parent? Look for the same folder among the siblings.
    if (r.path == "/") return Error::NotFound;
    std::size_t slash = r.path.rfind('/');
    std::string parent = r.path.substr(0, slash == 0 ? 1 : slash);
    int pfd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (pfd < 0) return Error::NotFound;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(pfd), &::closedir);
    if (!dir) {
        ::close(pfd);
        return Error::NotFound;
    }
    while (const dirent* e = ::readdir(dir.get())) {
        if (e->d_ino != r.inode || std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !sameFolder(st, r.device, r.inode))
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
    if (!sameFolder(st, r.device, r.inode)) return Error::NotFound;
    return Access(r.path, std::move(fd));
}

}  // namespace tarnix::platform::bookmark
