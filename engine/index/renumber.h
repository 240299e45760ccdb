// Numbering the records anew, so that the records of deleted files leave the
// index instead of keeping their slots for good.
//
// Ids are otherwise kept by every compaction: a dead record keeps its 40-byte
// slot in every later snapshot and its bit in the layers, and a folder of
// build output made and deleted again and again would grow the index without
// bound. A compaction that finds more dead slots than worthRenumbering allows
// writes the snapshot with the records it keeps numbered 1, 2, 3, ... in the
// order of their old ids, and, in the same hold of the search lock that
// publishes it, moves everything that still holds old ids over to the new
// ones: the active layer (Index::renumberActive), the tags, the repositories,
// and the remembered ids of the usage stores. A record keeps its place among
// the others, so every ascending list stays ascending.
//
// Records a snapshot keeps: the live ones whose parents up to their root are
// live. A live record under a dead folder has no path and could not be
// reached; it goes with the dead ones.
#pragma once

#include <cstdint>
#include <vector>

#include "core/error.h"

namespace tarnix::index {

class Index;

class Renumbering {
  public:
    // The numbering of the records of `index` (a compaction's frozen layer
    // over its base; read-only while this runs). Ids above index.lastId()
    // (appended later, in the active layer) move down by the number of slots
    // left out. OutOfMemory.
    static Result<Renumbering> of(const Index& index);

    // The new id of old id `id`; 0 for a record left out (and for 0).
    std::uint32_t map(std::uint32_t id) const noexcept {
        if (id < newId_.size()) return newId_[id];
        return id - shift_;
    }
    // Records kept: the new highest id.
    std::uint32_t kept() const noexcept { return kept_; }
    // The highest old id this numbering was made for.
    std::uint32_t oldLast() const noexcept {
        return newId_.empty() ? 0 : static_cast<std::uint32_t>(newId_.size() - 1);
    }

  private:
    std::vector<std::uint32_t> newId_;  // by old id 0..oldLast()
    std::uint32_t shift_ = 0;           // oldLast() - kept()
    std::uint32_t kept_ = 0;
};

// Whether a compaction of an index with `deadSlots` slots that hold no live
// record, beside `live` live records, numbers the records anew: past a slack
// of a sixteenth of the live records, and at least kMinRenumberSlack.
inline constexpr std::uint32_t kMinRenumberSlack = 4096;
inline bool worthRenumbering(std::uint32_t deadSlots, std::uint32_t live) noexcept {
    return deadSlots > kMinRenumberSlack && deadSlots > live / 16;
}

}  // namespace tarnix::index
