// The folders that hold the installed applications' desktop entries: the
// "applications" folder of $XDG_DATA_HOME, then those of $XDG_DATA_DIRS in
// their order, then the flatpak and snap export folders that are not already
// among them. The application catalogue scans them in this order (an entry
// found earlier hides one of the same id found later) and the engine's
// application root indexes the same list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnix::platform {

struct ApplicationFolderEnvironment {
    std::string home;
    std::string dataHome;  // $XDG_DATA_HOME; empty or relative: home + "/.local/share"
    std::string dataDirs;  // $XDG_DATA_DIRS; empty: "/usr/local/share:/usr/share"
};

// The list for an environment, whether or not the folders exist; relative
// entries of XDG_DATA_DIRS are skipped, repeated folders kept once.
std::vector<std::string> applicationFolders(const ApplicationFolderEnvironment& env);
// The list for this process's environment.
std::vector<std::string> applicationFolders();
// Only the folders of the list that exist now.
std::vector<std::string> existingApplicationFolders();

}  // namespace tarnix::platform
