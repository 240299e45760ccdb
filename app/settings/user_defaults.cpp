#include "settings/user_defaults.h"

#include "settings/private_files.h"
#include "settings/user_paths.h"

namespace tarnix::settings {

std::string userDefaultsPath() {
    return userDefaultsPath(UserPaths::current());
}

std::string userDefaultsPath(const UserPaths& paths) {
    return paths.configHome + "/Tarnix/defaults.ini";
}

std::unique_ptr<QSettings> standardUserDefaults() {
    // QSettings writes a new file with the umask and keeps the mode of the
    // one it replaces: the file is made private before it writes.
    (void)makePrivateFile(userDefaultsPath());
    return std::make_unique<QSettings>(QString::fromStdString(userDefaultsPath()),
                                       QSettings::IniFormat);
}

}  // namespace tarnix::settings
