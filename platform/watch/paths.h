// Path helpers of the watch layer (absolute paths, "/" separated).
#pragma once

#include <string>
#include <string_view>

#include "core/fsutil.h"

namespace tarnix::platform::watch {

// `path` is `root` or lies below it ("/" holds every absolute path).
inline bool under(std::string_view path, std::string_view root) {
    return tarnix::pathWithin(path, root);
}

inline std::string join(std::string_view dir, std::string_view name) {
    std::string out;
    out.reserve(dir.size() + 1 + name.size());
    out.append(dir);
    if (dir != "/") out.push_back('/');
    out.append(name);
    return out;
}

// The folder holding `path` ("/" for "/x"), empty for a path without "/".
inline std::string_view parentOf(std::string_view path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}

}  // namespace tarnix::platform::watch
