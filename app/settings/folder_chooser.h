// The folder chooser of BookmarkStore::requestAccess: a modal Qt dialog that
// shows folders only, starts at the asked-for folder and confirms with
// "Grant Access".
#pragma once

#include <optional>
#include <string>

namespace tarnix::settings {

std::optional<std::string> chooseFolderToGrant(const std::string& folder,
                                               const std::string& message);

}  // namespace tarnix::settings
