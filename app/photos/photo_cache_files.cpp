#include "photos/photo_cache_files.h"

#include <fstream>
#include <sstream>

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
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(out).str();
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
