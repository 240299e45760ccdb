// The direct entries of one folder with their kind and birth time, for
// commands that answer from a folder itself rather than from the index.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarnix::platform {

struct FolderEntry {
    std::string name;
    bool regular = false;  // a regular file, not followed through a symbolic link
    // When the file was created, where the file system keeps it (statx birth time).
    std::optional<std::chrono::system_clock::time_point> created;
};

struct FolderError {
    enum class Kind {
        missing,      // nothing at the path, or not a folder
        notReadable,  // a folder the process may not read
        listing,      // reading its entries failed; `error` holds the errno
    };
    Kind kind = Kind::missing;
    int error = 0;
};

// The entries of `path` in the order the file system lists them, without
// descending and without the hidden ones ("." names). An entry whose
// attributes cannot be read is left out.
std::variant<std::vector<FolderEntry>, FolderError> listFolder(const std::string& path);

}  // namespace tarnix::platform
