// Where the photo caches (capture dates, labels, recognized text) live and
// how they are written: private files in the program's folder, replaced
// atomically so a crash never leaves half a cache behind.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnix::photos {

struct PhotoCacheFiles {
    // The program's folder followed by "/" and the name; nothing is created.
    static std::string url(std::string_view name);
    // The same inside the given folder.
    static std::string url(std::string_view folder, std::string_view name);
    // Creates the folder (0700) and replaces the file (0600) with `bytes`.
    // A failure is logged as `what` + " not saved: " + the reason; the old
    // file then stays as it was.
    static void write(std::string_view bytes, const std::string& path, std::string_view what);
    // The whole file; none when it cannot be read.
    static std::optional<std::string> read(const std::string& path);
    // Logs a cache that could not be encoded or written.
    static void logNotSaved(std::string_view what, std::string_view reason);
};

}  // namespace tarnix::photos
