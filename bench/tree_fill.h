// Fills a name index with the benchmark tree model the way a walk adds its
// entries: records parents first, each with its own keys and its ancestors'
// token keys. Shared by `tarnix-bench search` (an index built in memory) and
// the search run's fixture test.
#pragma once

#include <cstdint>
#include <string>

#include "index/index.h"
#include "tree_model.h"

namespace treegen {

// Adds `records` records below `root` (a folder path without trailing "/"):
// with Layout::home one root record `root` and the tree below it, with
// Layout::standard one root record per standard folder (`root`/Documents,
// ...) and the tree below those. Modification times spread over two years
// before `nowNs`, fixed by each path. The caller holds the search lock.
// False when a record or its keys could not be added.
bool fillIndex(tarnix::index::Index& index, const std::string& root, std::uint64_t records,
               Layout layout, std::int64_t nowNs);

}  // namespace treegen
