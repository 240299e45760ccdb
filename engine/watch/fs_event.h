// delta::FsEvent: one file-system event as the watcher hands it to the
// event applier (delta::applyFsEvents).
//
// The watcher fills every field; the applier reads `path`, `file_id`, `kind`
// and `check_source`. Within one hand-over the two halves of a rename are
// adjacent, source first, and a hand-over never ends with a `renamed_from`.
// A hand-over holds at most kMaxApplyChunk events.
//
// This header stands alone so the applier can include it without the watcher.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarnix::delta {

// What happened. Values are fixed; any value above 6 is applied like
// `renamed_to`.
enum class FsEventKind : std::uint8_t {
    created = 0,       // upsert the path
    removed = 1,       // remove it (or refresh it when it exists again)
    modified = 2,      // upsert the path
    renamed_from = 3,  // source half of a rename; waits for its destination
    renamed_to = 4,    // destination half of a rename
    rescan_dir = 5,    // rescan the folder's subtree
    rescan_root = 6,   // rescan the folder or root; a full reconcile when a root has no record
};

struct FsEvent {
    // Absolute path of the item, no trailing "/". The bytes belong to the
    // batch and live until the hand-over returns.
    std::string_view path;
    // Event id of the backend; for a root rescan the watcher adds itself, the
    // largest id of that root's events in the batch.
    std::uint64_t event_id = 0;
    // Inode number reported with the event, 0 when none (always 0 on a root
    // rescan the watcher adds). Pairs the two halves of a rename.
    std::uint64_t file_id = 0;
    // Position of the watched root (configuration order) whose stream reported it.
    std::uint32_t root_index = 0;
    // st_dev of that root, 0 when it could not be examined.
    std::uint64_t root_dev = 0;
    FsEventKind kind = FsEventKind::created;
    // 1 when the item is known to be a folder; always 1 for the two rescan kinds.
    std::uint8_t is_dir = 0;
    // On `renamed_to`: 1 when the source path is to be examined again after an
    // in-place rename (pairs taken from the event stream); 0 on the rename
    // pairs the watcher composes itself.
    std::uint8_t check_source = 1;
};

// Largest number of events in one hand-over to the applier.
inline constexpr std::size_t kMaxApplyChunk = 256;

}  // namespace tarnix::delta
