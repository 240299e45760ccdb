// Replacing a file's contents without ever leaving a half-written file: the
// new bytes go into a fresh temporary file beside the target, which takes
// the target's owner, mode and user extended attributes (tags among them),
// is synced and then renamed over the target in one atomic step.
//
// The caller reads the target first (readForReplace) and decides on what it
// read; the replace checks again, just before the rename, that the file is
// still the one that was read (same inode, size, times and content), so a
// change made by another program in between is never overwritten. A target
// reached through symbolic links is resolved first: the file they point to
// is replaced and the links stay. Every failure leaves the target untouched
// and removes the temporary file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tarnix::platform {

// What the target was when it was read.
struct FileSnapshot {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;
    std::uint64_t contentHash = 0;  // XXH64 of the bytes
    bool operator==(const FileSnapshot&) const = default;
};

struct ReadForReplace {
    std::string path;  // the target with every symbolic link resolved
    std::string bytes;
    FileSnapshot snapshot;
};

// Why a replace failed: the target changed since it was read, or a system
// call failed with `errnoValue`.
struct ReplaceFailure {
    enum class Kind { changed, system };
    Kind kind = Kind::system;
    int errnoValue = 0;
};

// Reads the whole regular file at `path` (links resolved) and what it was
// then. A file larger than `limit` bytes is EFBIG; another failure its errno.
std::variant<ReadForReplace, int> readForReplace(std::string_view path, std::uint64_t limit);

// Points a test can stop a replace at (a crash at the rename).
enum class ReplaceStep { temporaryWritten, beforeRename, renamed };

struct ReplaceOptions {
    // The temporary file's name in the target's folder; it must not exist.
    std::string temporaryName;
    std::function<void(ReplaceStep)> onStep;  // empty: none
};

// Replaces the file `read.path` with `bytes` when it is still as `read`
// found it. None on success.
std::optional<ReplaceFailure> replaceFileSafely(const ReadForReplace& read, std::string_view bytes,
                                                const ReplaceOptions& options);

}  // namespace tarnix::platform
