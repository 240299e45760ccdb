// The bookmark store's backend on this platform: the folder bookmark record of
// platform/bookmark (path, device, inode), shared with the bridge library, so
// the helper resolves exactly the data the main program stores.
#pragma once

#include "settings/bookmark_backend.h"

namespace tarnix::settings {

class PlatformBookmarkBackend : public BookmarkBackend {
  public:
    Outcome<std::string> bookmarkData(const std::string& folderPath) override;
    Outcome<BookmarkResolution> resolve(std::string_view data) override;
    // Null when the folder cannot be opened or is no longer the folder found
    // at that path a moment ago.
    std::unique_ptr<FolderAccess> startAccess(const std::string& folderPath) override;
};

}  // namespace tarnix::settings
