#include "settings/user_defaults.h"

#include "settings/user_paths.h"

namespace tarnix::settings {

std::string userDefaultsPath() {
    return UserPaths::current().configHome + "/Tarnix/defaults.ini";
}

std::unique_ptr<QSettings> standardUserDefaults() {
    return std::make_unique<QSettings>(QString::fromStdString(userDefaultsPath()),
                                       QSettings::IniFormat);
}

}  // namespace tarnix::settings
