// Shotwell's library (the photo manager of Debian's desktops) as the
// desktop's photo library: its SQLite database opened read-only while
// Shotwell itself may hold it, and the thumbnails it keeps in its cache
// folder. A database Shotwell holds locked (it does for the length of an
// import) is waited for, up to a bound; a library still locked then, or
// unreadable or foreign, opens as no library with the reason; every query
// is a fixed text with bound values.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/photolib/photo_library.h"

namespace tarnix::platform::photolib {

class ShotwellLibrary final : public PhotoLibrary {
  public:
    // How long a read waits for Shotwell to finish a write.
    static constexpr std::chrono::milliseconds kBusyWait{10'000};
    // Why a library still locked after the wait could not be read.
    static constexpr const char* kBusyError = "another program is writing to it";
    struct Busy {
        std::chrono::milliseconds wait = kBusyWait;
        // Called on the reading thread each time a read finds the library
        // locked, before it waits (the tests' sync point).
        std::function<void()> waiting;
    };

    // The database file and the thumbnail folder (".../shotwell/thumbs").
    ShotwellLibrary(std::string database, std::string thumbnails);
    ShotwellLibrary(std::string database, std::string thumbnails, Busy busy);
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
    Busy busy_;
};

}  // namespace tarnix::platform::photolib
