/*
 * Tries to open each folder and reads errno to tell a refusal from a folder that is merely
 * missing, stopping at the first one that opens.
 */
#include "platform/session/full_disk_access.h"

#include <dirent.h>

#include <cerrno>
#include <memory>

namespace tarnix::platform {

std::span<const std::string_view> FullDiskAccess::probeFolders() {
    return {};
}

FullDiskAccess::Status FullDiskAccess::status(const std::string& home,
                                              std::span<const std::string_view> folders) {
    if (folders.empty()) return Status::notNeeded;
    bool refused = false;
    for (std::string_view folder : folders) {
        const std::string path = home + "/" + std::string(folder);
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), &::closedir);
        if (dir) return Status::granted;
        // A refusal is only remembered, since a later folder that opens still gives granted.
        if (errno == EPERM || errno == EACCES) refused = true;
    }
    return refused ? Status::denied : Status::unknown;
}

}  // namespace tarnix::platform
