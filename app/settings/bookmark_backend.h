// What the bookmark store needs of the folder bookmark record: making the
// bookmark data of a folder, resolving it back to a folder, and holding a
// folder open while it is indexed. The bridge library's bookmark module is the
// one implementation (path, device and inode; a rename within the same parent
// is followed; a folder whose device and inode no longer match is not
// resolved; access is an O_PATH descriptor held open).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnix::settings {

// A value or the description of why there is none.
template <class T>
struct Outcome {
    std::optional<T> value;
    std::string error;
};

struct BookmarkResolution {
    std::string path;    // where the folder is now
    bool stale = false;  // the data should be made again (the folder moved)
};

// Access to one folder, held until this object is destroyed.
class FolderAccess {
  public:
    virtual ~FolderAccess() = default;
};

class BookmarkBackend {
  public:
    virtual ~BookmarkBackend() = default;
    // The bookmark data of the folder at `folderPath`.
    virtual Outcome<std::string> bookmarkData(const std::string& folderPath) = 0;
    // The folder the data stands for.
    virtual Outcome<BookmarkResolution> resolve(std::string_view data) = 0;
    // Opens access to the folder; null when it could not be opened.
    virtual std::unique_ptr<FolderAccess> startAccess(const std::string& folderPath) = 0;
};

}  // namespace tarnix::settings
