// The XDG user folders of $XDG_CONFIG_HOME/user-dirs.dirs.
//
// Each line has the shape  XDG_DOCUMENTS_DIR="$HOME/Documents"  : the value is
// double-quoted, either "$HOME" followed by "/..." or an absolute path, and a
// backslash takes the next character literally. Lines of any other shape are
// skipped. A folder set to the home folder itself is switched off.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace tarnix::settings {

// Key ("XDG_DOCUMENTS_DIR") → absolute folder path without trailing "/"; the
// empty text for a folder that is switched off.
using UserDirs = std::map<std::string, std::string, std::less<>>;

UserDirs parseUserDirs(std::string_view text, std::string_view home);

// Reads configHome + "/user-dirs.dirs"; an empty map when it cannot be read.
UserDirs readUserDirs(std::string_view configHome, std::string_view home);

}  // namespace tarnix::settings
