// The user defaults of the main program: an INI file at
// $XDG_CONFIG_HOME/Tarnix/defaults.ini, keys as designed ("tarnix. ...").
#pragma once

#include <QSettings>
#include <memory>
#include <string>

#include "settings/user_paths.h"

namespace tarnix::settings {

// $XDG_CONFIG_HOME/Tarnix/defaults.ini of the current user, or of `paths`.
std::string userDefaultsPath();
std::string userDefaultsPath(const UserPaths& paths);

// The standard user defaults (a new handle on the one file), which is the
// user's alone (0600 in a 0700 folder).
std::unique_ptr<QSettings> standardUserDefaults();

}  // namespace tarnix::settings
