// The engine's calls into its name index and generation table (the `index`
// group of tarnix::Seams): pinning generations for searches, the search
// arena, emptying the index for a reindex, and the top-level records that
// stand for the roots.
//
// Locks: functions marked "search lock held" expect the caller to hold
// Engine::searchLock(); the pin functions take only the generation lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "api/engine.h"
#include "core/error.h"
#include "index/gen.h"

namespace tarnix::index {

// The current generation, pinned (null when none is published); each
// non-null pin is matched by one unpinGeneration.
gen::Generation* pinGeneration(Engine& e);
void unpinGeneration(Engine& e, gen::Generation* g);
// Pins held on the current and the retired generations (status).
std::uint32_t pinnedReaders(Engine& e);

// Live records of every kind (the status's file count); search lock held.
std::uint32_t liveRecordCount(const Index& idx) noexcept;

// Resets the query arena, keeping up to `keepBytes`; search lock held.
void resetSearchArena(Engine& e, std::size_t keepBytes);

// Before a reindex, search lock held: forgets the frozen layer (a compaction
// writing it notices, frees it and discards its generation), makes the empty
// view the base, and empties the tags and repository tables. The published
// generation stays current until the next compaction replaces it, so a
// compaction still reading the old base reads mapped bytes.
void clearForReindex(Engine& e);

// Tombstones every live top-level record whose name (its absolute path,
// trailing "/" removed) equals none of `roots` (trailing "/" removed), with
// its subtree; returns how many top-level records went. Search lock held.
Result<std::uint32_t> dropRootsNotIn(Engine& e, std::span<const std::string> roots);

// Names (absolute paths) of the live top-level records, in id order; an
// attached engine takes them as its roots. Search lock held.
std::vector<std::string> topLevelPaths(Engine& e);

}  // namespace tarnix::index
