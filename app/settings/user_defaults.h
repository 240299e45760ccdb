// The user defaults of the main program: an INI file at
// $XDG_CONFIG_HOME/Tarnix/defaults.ini, keys as designed ("tarnix. ...").
#pragma once

#include <QSettings>
#include <memory>
#include <string>

namespace tarnix::settings {

// $XDG_CONFIG_HOME/Tarnix/defaults.ini of the current user.
std::string userDefaultsPath();

// The standard user defaults (a new handle on the one file).
std::unique_ptr<QSettings> standardUserDefaults();

}  // namespace tarnix::settings
