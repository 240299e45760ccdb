// Shotwell's library (the photo manager of Debian's desktops) as the
// desktop's photo library: its SQLite database opened read-only while
// Shotwell itself may hold it, and the thumbnails it keeps in its cache
// folder. A locked, unreadable or foreign database opens as no library
// with the reason; every query is a fixed text with bound values.
#pragma once

#include <string>

#include "platform/photolib/photo_library.h"

namespace tarnix::platform::photolib {

class ShotwellLibrary final : public PhotoLibrary {
  public:
    // How long a query waits for Shotwell to finish a write.
    static constexpr int kBusyTimeoutMs = 250;

    // The database file and the thumbnail folder (".../shotwell/thumbs").
    ShotwellLibrary(std::string database, std::string thumbnails);
    // The user's library under the XDG data and cache folders.
    static ShotwellLibrary forUser(const std::string& dataHome, const std::string& cacheHome);

    const std::string& database() const { return database_; }

    bool exists() const override;
    Opened open() override;
    std::optional<std::string> cachedPicture(std::int64_t id, int side) const override;

    // The SQLite URI that opens `path` read-only: "file:", the path with
    // "%", "?" and "#" escaped, "?mode=ro".
    static std::string readOnlyUri(const std::string& path);

  private:
    std::string database_;
    std::string thumbnails_;
};

}  // namespace tarnix::platform::photolib
