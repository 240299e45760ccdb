/*
 * Works out the user's folders from the environment and offers path rules that work on text alone,
 * without touching the file system. current() keeps one result of fromEnvironment() for the
 * process, which in turn builds on homeFolder() and xdgFolder(). standardizePath() first calls
 * expandTilde() and then rebuilds the path component by component.
 */
#include "settings/user_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "core/env.h"
#include "core/fsutil.h"

namespace tarnix::settings {

namespace {

std::string homeFolder() {
    if (auto h = env::get("HOME"); h && !h->empty()) return *h;
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    // The call can return 0 and still leave found null when the user has no entry, so both are
    // checked. pw_dir points into buf and is copied into the returned string before buf goes away.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        return found->pw_dir;
    return "/";
}

// The XDG base-directory rule: a relative or empty value is ignored.
std::string xdgFolder(const char* name, const std::string& fallback) {
    if (auto v = env::get(name); v && !v->empty() && (*v)[0] == '/') return *v;
    return fallback;
}

}  // namespace

UserPaths UserPaths::fromEnvironment() {
    UserPaths p;
    p.home = std::string(trimSlashes(homeFolder()));
    // With "/" as home an empty base gives "/.config" instead of "//.config".
    std::string base = p.home == "/" ? "" : p.home;
    p.configHome = std::string(trimSlashes(xdgFolder("XDG_CONFIG_HOME", base + "/.config")));
    p.dataHome = std::string(trimSlashes(xdgFolder("XDG_DATA_HOME", base + "/.local/share")));
    p.cacheHome = std::string(trimSlashes(xdgFolder("XDG_CACHE_HOME", base + "/.cache")));
    // A relative value is accepted here, unlike the XDG variables, which need a leading "/".
    if (auto own = env::get("TARNIX_APP_SUPPORT"); own && !own->empty())
        p.appSupportDir = std::string(trimSlashes(*own));
    else
        p.appSupportDir = (p.dataHome == "/" ? "" : p.dataHome) + "/Tarnix";
    return p;
}

const UserPaths& UserPaths::current() {
    // Changes to the environment after the first call are not seen here; fromEnvironment() reads
    // it afresh.
    static const UserPaths paths = fromEnvironment();
    return paths;
}

std::string expandTilde(std::string_view path, std::string_view home) {
    if (path == "~") return std::string(home);
    if (path.size() >= 2 && path[0] == '~' && path[1] == '/') {
        std::string out(trimSlashes(home));
        if (out == "/") out.clear();
        out.append(path.substr(1));
        return out;
    }
    return std::string(path);
}

std::string standardizePath(std::string_view path, std::string_view home) {
    std::string expanded = expandTilde(path, home);
    bool absolute = !expanded.empty() && expanded[0] == '/';
    std::vector<std::string_view> parts;
    std::string_view rest(expanded);
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A kept ".." cannot be cancelled by the next one: "a/../../b" becomes "../b", while
            // "/a/../../b" becomes "/b".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
                continue;
            }
            if (absolute) continue;  // "/.." is "/"
        }
        parts.push_back(part);
    }
    std::string out;
    for (std::string_view part : parts) {
        if (absolute || !out.empty()) out.push_back('/');
        out.append(part);
    }
    // Nothing left means the top for "/..", the current folder for "a/..", and empty only for
    // empty input.
    if (out.empty()) return absolute ? "/" : (expanded.empty() ? "" : ".");
    return out;
}

PathParts splitPath(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    // "/a" splits into "/" and "a"; "a/b/" gives an empty name.
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string_view lastComponent(std::string_view path) {
    path = trimSlashes(path);
    if (path == "/") return path;
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace tarnix::settings
