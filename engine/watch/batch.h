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

#include <chrono>
#include <cstdint>
#include <deque>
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

// Folders in which recent batches removed something. A change made inside a
// folder just before the folder is renamed can reach a batch ahead of the
// rename's (the batches are cut by time); its path is gone by then, so it is
// applied as a removal, and a file made there is never seen. When a later
// batch renames such a folder, or one above it, the folder is rescanned under
// its new path after the rename, which finds what the removal dropped.
// Kept for a few seconds and at most kMax folders; a folder noted without
// cause costs one rescan of it if it is renamed within that time.
class RecentRemovals {
  public:
    static constexpr std::size_t kMax = 256;
    static constexpr std::chrono::seconds kKeep{5};
    using Clock = std::chrono::steady_clock;

    // Forgets what is older than kKeep at `now`, which later notes carry.
    void advance(Clock::time_point now);
    void note(std::string_view folder);
    // Whether a noted folder is `folder` or lies below it.
    bool touches(std::string_view folder) const;

  private:
    Clock::time_point now_{};
    std::deque<std::pair<std::string, Clock::time_point>> folders_;  // oldest first
};

// Builds the batch from `events`, which must stay alive and unchanged while
// the result is used (its paths point into them and into `roots`). Event
// paths of 4,096 bytes or more never reach here. May throw std::bad_alloc.
// `recent` (may be null) is read for folder renames and gets the folders of
// this batch's removals.
std::vector<delta::FsEvent> buildBatch(std::span<const RawEvent> events, std::span<BatchRoot> roots,
                                       const IndexSerials& serials,
                                       RecentRemovals* recent = nullptr);

}  // namespace tarnix::watcher
