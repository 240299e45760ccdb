#include "photos/photo_cache_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/fsutil.h"
#include "log/tarnix_log.h"
#include "settings/user_paths.h"

namespace tarnix::photos {

std::string PhotoCacheFiles::url(std::string_view name) {
    return url(settings::UserPaths::current().appSupportDir, name);
}

std::string PhotoCacheFiles::url(std::string_view folder, std::string_view name) {
    std::string out(folder);
    out += '/';
    out += name;
    return out;
}

std::optional<std::string> PhotoCacheFiles::read(const std::string& path) {
    // Into a string of the file's size, in as few reads as the kernel
    // allows: a full cache is megabytes, read when a photo question waits.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + 1, '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == out.size()) out.resize(out.size() * 2);  // grew since the stat
        const ssize_t n = ::read(fd.get(), out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

void PhotoCacheFiles::logNotSaved(std::string_view what, std::string_view reason) {
    std::string line(what);
    line += " not saved: ";
    line += reason;
    shell::TarnixLog::event(shell::TarnixLog::Logger::open, line);
}

void PhotoCacheFiles::write(std::string_view bytes, const std::string& path,
                            std::string_view what) {
    const auto slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    Status st = makeDirs(folder, 0700);
    if (st) {
        auto dir = openDir(folder);
        st = dir ? writeFileAtomic(dir->get(), name, bytes, true) : Status(dir.error());
    }
    if (!st) logNotSaved(what, errorName(st.error()));
}

}  // namespace tarnix::photos
