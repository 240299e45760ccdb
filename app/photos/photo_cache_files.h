// Where the photo caches (capture dates, labels, recognized text) live and
// how they are read and written: private files in the program's folder,
// replaced atomically so a crash never leaves half a cache behind, read only
// when they are what the program writes (a regular file of a bounded size).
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
    // A cache larger than this is none the program wrote (50,000 photos
    // with their recognized text stay far below it).
    static constexpr std::size_t kMaxFileBytes = 64u << 20;
    struct Contents {
        enum class State {
            read,     // `bytes` holds the whole file
            missing,  // nothing there yet, or the folder cannot be read
            refused,  // not a regular file, or larger than kMaxFileBytes: `reason` says
        };
        State state = State::missing;
        std::string bytes;
        std::string reason;
    };
    // The whole file, read as every store of the program is read: never
    // through a symbolic link, only a regular file, never blocking on a FIFO,
    // at most kMaxFileBytes. Any thread.
    static Contents read(const std::string& path);
    // Moves whatever stands at `path` (a damaged file, a link, a FIFO, a
    // folder) aside as "<name>.corrupt-<seconds>" so the next save starts a
    // new file and the old one stays for a look, and logs it with `reason`.
    static void setAside(const std::string& path, std::string_view reason);
    // Logs a cache that could not be encoded or written.
    static void logNotSaved(std::string_view what, std::string_view reason);
};

}  // namespace tarnix::photos
