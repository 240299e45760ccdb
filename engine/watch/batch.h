// Building one batch: the raw events the streams delivered become the
// coalesced, classified list of delta::FsEvent the applier takes.
//
// Steps, in order:
//   - coalescing: one entry per distinct path (trailing "/" removed), flags
//     ORed, the largest event id and the last non-zero file id kept; each
//     root's largest event id is noted; drop notices without a path and
//     wrapped ids flag their root for a whole-root rescan;
//   - classification, with one lstat per entry (a final link not followed);
//   - rescans already covered by a flagged root or a rescan above them are
//     left out;
//   - three-way swaps through a temporary name (A -> T, B -> A, T -> B) are
//     recognised from the serials the index held for A and B;
//   - the halves of a rename are paired by file id, in whichever order they
//     came;
//   - emission: the swaps, one `rescan_root` per flagged root, then the
//     entries in order of first appearance.
// Runs on the watcher thread only; no lock is taken.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "watch/fs_event.h"

namespace tarnix::watcher {

// One event as a stream reported it.
struct RawEvent {
    std::string path;  // absolute, as reported
    std::uint64_t id = 0;
    std::uint64_t fileId = 0;  // 0 when none
    std::uint32_t root = 0;    // index of the root whose stream reported it
    std::uint32_t flags = 0;   // tarnix::platform::watch::flag bits
};

// What the batch needs of one root, and what it reports back.
struct BatchRoot {
    std::string_view realPath;  // no trailing "/" (a lone "/" stays)
    bool flagged = false;       // in: flagged for a whole-root rescan; out: also by this batch
    std::uint64_t maxId = 0;    // out: largest event id of the root's events (0 when none)
    bool wrapped = false;       // out: its event ids wrapped in this batch
};

// Serial numbers the index held, before the batch, for the rename paths.
using IndexSerials = std::unordered_map<std::string_view, std::uint64_t>;

// Builds the batch from `events`, which must stay alive and unchanged while
// the result is used (its paths point into them and into `roots`). Event
// paths of 4,096 bytes or more never reach here. May throw std::bad_alloc.
std::vector<delta::FsEvent> buildBatch(std::span<const RawEvent> events, std::span<BatchRoot> roots,
                                       const IndexSerials& serials);

}  // namespace tarnix::watcher
