// The content store follows the name index through two change hooks, which
// the engine's live updates call for every added or changed file record and
// every removed path:
//   writable store   the change is queued for the indexer (Content::push);
//   read-only store  (the main program while the indexing helper writes the
//                    store) one line is appended to the delta log, which the
//                    helper supervisor forwards to the helper.
//
// "<app support>/index/content-delta.log", the delta log: lines of
//   '+' <full path> '\n'   a file was added or changed
//   '-' <full path> '\n'   a file or folder was removed (with all below it)
// and nothing else, in the order the engine reported the changes. The path
// never ends in '/' (one byte kept), never holds '\n' or '\r' and has at most
// kDeltaPathMax bytes; other paths are not written. Each line is one write()
// on a descriptor opened O_APPEND, so lines of concurrent writers (threads or
// processes) never interleave or overwrite each other. A write that finds the
// file above kDeltaResetBytes empties it first: the new line is then the
// first of the file, and the shrinking is the reader's signal to start again
// from the beginning. The file is created 0600.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnix::index {
class Index;
}

namespace tarnix::content {

class Content;

inline constexpr std::size_t kDeltaPathMax = 4096;
inline constexpr std::uint64_t kDeltaResetBytes = 8u << 20;

// Appends one line to the delta log at `file`. Failures are not reported
// (the helper's next scan finds what a lost line would have told it).
void appendDeltaLine(const char* file, char marker, std::string_view path) noexcept;

// The delta log of an app support folder; empty when the path is too long.
std::string deltaLogPath(std::string_view appSupport);

// An added or changed file record. Nothing without a store or for id 0.
// Read-only store: a '+' line with the record's full path (none when the
// path cannot be built). Writable: a record item. Caller holds the engine
// state lock, which keeps `index` steady.
void onChanged(Content* store, const index::Index& index, std::uint32_t recordId);

// A removed path (trailing '/' removed, one byte kept; empty does nothing).
// Read-only store: a '-' line. Writable: a removed item.
void onRemoved(Content* store, std::string_view path);

// The same two hooks in the main program before it has opened the store the
// helper writes (it opens it at its first search after the helper made it):
// the line goes to the delta log `deltaFile` all the same, so that the
// helper hears of a folder just added now, not at the next snapshot.
void onChangedUnopened(const std::string& deltaFile, const index::Index& index,
                       std::uint32_t recordId);
void onRemovedUnopened(const std::string& deltaFile, std::string_view path);

}  // namespace tarnix::content
