// The program's own files are the user's alone: every folder it keeps them
// in is 0700 and every file 0600. Stores written through the file helpers
// are made so; these cover what others make for it (QSettings, which writes
// with the umask and keeps an existing file's mode) and what an older
// version left wider.
#pragma once

#include <string>

#include "core/error.h"
#include "settings/user_paths.h"

namespace tarnix::settings {

// Makes `folder` and its missing parents (0700), and a folder already there
// 0700 when group or others may use it. Never through a symbolic link.
Status makePrivateFolder(const std::string& folder);

// Makes `file` an empty 0600 file when it is missing (its folder through
// makePrivateFolder), else takes group and others' access from it. Only a
// regular file is touched, never through a symbolic link. A writer that
// keeps the mode of the file it replaces (QSettings) then keeps it private.
Status makePrivateFile(const std::string& file);

// Run at start: the program's folder, the folders in it and the files
// directly in it (its stores and log) private, and so the user defaults and
// their folder. A plug-in's own files inside are left as they are.
void tightenPrivateFiles(const UserPaths& paths);

}  // namespace tarnix::settings
