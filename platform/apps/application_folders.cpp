/*
 * Builds the ordered list of folders to search for desktop entries. Every candidate goes through
 * add(), which drops unusable bases and repeats, so the order of the calls is the order of
 * precedence. The overload without arguments fills the environment struct from the process and
 * hands it to the pure one, and existingApplicationFolders() then filters that result against the
 * disk.
 */
#include "platform/apps/application_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace tarnix::platform {

namespace {

// The size check keeps the root: "/usr/share/" becomes "/usr/share", while "/" stays as it is.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Slashes are trimmed before comparing, so "/usr/share/" and "/usr/share" count as one folder,
// which keeps its first place.
void add(std::vector<std::string>& out, const std::string& base) {
    if (base.empty() || base.front() != '/') return;
    std::string folder = withoutTrailingSlashes(base) + "/applications";
    if (std::find(out.begin(), out.end(), folder) == out.end()) out.push_back(std::move(folder));
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

}  // namespace

std::vector<std::string> applicationFolders(const ApplicationFolderEnvironment& env) {
    std::vector<std::string> out;
    const std::string home = withoutTrailingSlashes(env.home);
    if (!env.dataHome.empty() && env.dataHome.front() == '/')
        add(out, env.dataHome);
    else if (!home.empty())
        add(out, home + "/.local/share");
    const std::string dirs = env.dataDirs.empty() ? "/usr/local/share:/usr/share" : env.dataDirs;
    // A view into dirs, which therefore has to be a named local that outlives the loop.
    std::string_view rest = dirs;
    while (!rest.empty()) {
        // For "/a:/b" the first pass adds "/a" and leaves "/b"; the second finds no colon, so
        // substr takes all that remains and the loop ends. An empty piece, as in "/a::/b", is
        // dropped by add().
        const std::size_t colon = rest.find(':');
        add(out, std::string(rest.substr(0, colon)));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    // Sessions started without the flatpak and snap profile scripts still
    // see the applications these install.
    if (!home.empty()) add(out, home + "/.local/share/flatpak/exports/share");
    add(out, "/var/lib/flatpak/exports/share");
    add(out, "/var/lib/snapd/desktop");
    return out;
}

std::vector<std::string> applicationFolders() {
    ApplicationFolderEnvironment env;
    env.home = environment("HOME");
    if (env.home.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) env.home = pw->pw_dir;
    }
    env.dataHome = environment("XDG_DATA_HOME");
    env.dataDirs = environment("XDG_DATA_DIRS");
    return applicationFolders(env);
}

std::vector<std::string> existingApplicationFolders() {
    std::vector<std::string> out;
    for (std::string& folder : applicationFolders()) {
        struct stat st {};
        // stat follows symbolic links, so a link to a folder counts as a folder.
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            out.push_back(std::move(folder));
    }
    return out;
}

}  // namespace tarnix::platform
