// Where the current user's files live: the home folder, the XDG configuration
// folder and the program's own folder, plus the lexical path rules the
// settings stores compare paths with.
#pragma once

#include <string>
#include <string_view>

namespace tarnix::settings {

struct UserPaths {
    std::string home;        // $HOME, else the password database's entry
    std::string configHome;  // $XDG_CONFIG_HOME when absolute, else home + "/.config"
    std::string dataHome;    // $XDG_DATA_HOME when absolute, else home + "/.local/share"
    std::string cacheHome;   // $XDG_CACHE_HOME when absolute, else home + "/.cache"
    // TARNIX_APP_SUPPORT, else dataHome + "/Tarnix". Every store of the settings and
    // the engine's index folder take their paths from here.
    std::string appSupportDir;

    // Read from the environment now.
    static UserPaths fromEnvironment();
    // Worked out once per process, on first use.
    static const UserPaths& current();

    std::string settingsFile() const { return appSupportDir + "/settings.json"; }
    std::string indexDir() const { return appSupportDir + "/index"; }
};

// A leading "~" or "~/" replaced by `home`; anything else unchanged.
std::string expandTilde(std::string_view path, std::string_view home);

// The path after expanding a leading "~", with repeated "/" and "."
// components removed and ".." applied lexically (never above the top), and
// without a trailing "/". Symbolic links are not resolved.
std::string standardizePath(std::string_view path, std::string_view home);

struct PathParts {
    std::string dir;  // "." when the path has no "/"
    std::string name;
};
// The folder and the name of a file path.
PathParts splitPath(const std::string& path);

// The text after the last "/" of the path without trailing "/".
std::string_view lastComponent(std::string_view path);

}  // namespace tarnix::settings
