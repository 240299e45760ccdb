// The engine's calls into its name index and generation table (the `index`
// group of tarnix::Seams): pinning generations for searches, the search
// arena, emptying the index for a reindex, and the top-level records that
// stand for the roots.
//
// Locks: functions marked "search lock held" expect the caller to hold the
// engine's search lock; the pin functions take only the generation lock.
// Each takes the table it works on, not the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "index/gen.h"
#include "index/index.h"

namespace tarnix::tags {
class Table;
}
namespace tarnix::repo {
class Table;
}

namespace tarnix::index {

// The current generation, pinned (null when none is published); each
// non-null pin is matched by one unpinGeneration.
gen::Generation* pinGeneration(gen::Table& generations);
void unpinGeneration(gen::Table& generations, gen::Generation* g);
// Pins held on the current and the retired generations (status).
std::uint32_t pinnedReaders(gen::Table& generations);

// Live records of every kind (the status's file count); search lock held.
std::uint32_t liveRecordCount(const Index& idx) noexcept;

// Resets the query arena, keeping up to `keepBytes`; search lock held.
void resetSearchArena(Index& idx, std::size_t keepBytes);

// Before a reindex, search lock held: forgets the frozen layer (a compaction
// writing it notices, frees it and discards its generation), makes the empty
// view the base, and empties the tags and repository tables. The published
// generation stays current until the next compaction replaces it, so a
// compaction still reading the old base reads mapped bytes.
void clearForReindex(Index& idx, tags::Table& tags, repo::Table& repos);

// Tombstones every live top-level record whose name (its absolute path,
// trailing "/" removed) equals none of `roots` (trailing "/" removed), with
// its subtree; returns how many top-level records went. Search lock held.
Result<std::uint32_t> dropRootsNotIn(Index& idx, std::span<const std::string> roots);

// Names (absolute paths) of the live top-level records, in id order; an
// attached engine takes them as its roots. Search lock held.
std::vector<std::string> topLevelPaths(const Index& idx);

}  // namespace tarnix::index
