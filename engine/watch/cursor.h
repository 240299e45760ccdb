// Event cursors: per root, the event id up to which its changes are in the
// name index.
//
// The cursor text (the file "fsevents.cursor" in the index folder and the
// snapshot's cursor section hold exactly this) is zero or more lines, each
// ended by "\n":
//
//   <device> " " <event id> " " <root path as configured>
//
// device: the root's st_dev as a signed 32-bit decimal integer (a device
// with the top bit set is written with a leading "-"); event id: unsigned
// 64-bit decimal; the path runs to the end of the line and may hold spaces.
// No header, no trailing data; a root without a cursor has no line.
//
// A st_dev that does not fit in 32 bits cannot be written: such a root never
// has a cursor (it is rescanned at every start), so devices are never
// compared cut short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix::watcher {

inline constexpr const char* kCursorFile = "fsevents.cursor";
inline constexpr std::size_t kCursorFileMax = 1u << 20;  // larger files count as unreadable

// The device field of a line: `dev` as a signed 32-bit number, or nothing
// when it does not fit.
std::optional<std::int32_t> cursorDevice(std::uint64_t dev) noexcept;

// Appends one line. Nothing is appended (false) when the device does not
// fit. May throw std::bad_alloc.
bool appendCursorLine(std::string& out, std::uint64_t device, std::uint64_t eventId,
                      std::string_view rootPath);

// The saved event id of the root configured as `rootPath` on `device`: the
// first line whose path equals it byte for byte decides. Nothing for device
// 0 (the root could not be examined), a line of another device, an id of 0
// or all ones, or fields that do not parse (a leading "+" and "_" between
// digits are accepted).
std::optional<std::uint64_t> cursorForRoot(std::string_view text, std::string_view rootPath,
                                           std::uint64_t device) noexcept;

// One recorded cursor; an event id of 0 means none.
struct CursorEntry {
    std::uint64_t event_id = 0;
    std::uint32_t root_index = 0;
    std::uint64_t device = 0;
};

// The engine's record of cursors: at most one entry per root index, in the
// order the roots first received a cursor, and the text rebuilt from them.
class CursorBook {
  public:
    // Records the cursor of one root and rebuilds `text` from every entry
    // whose root index is below roots.size() and whose id is not 0. When
    // memory runs out the text keeps the lines written so far.
    void set(std::uint32_t rootIndex, std::uint64_t device, std::uint64_t eventId,
             std::span<const std::string> roots, std::string& text);

    const std::vector<CursorEntry>& entries() const noexcept { return entries_; }

  private:
    std::vector<CursorEntry> entries_;
};

}  // namespace tarnix::watcher
