// Full paths of many records, one after another, without rebuilding the part
// they share with the path written before.
//
//   tarnix::index::PathCache paths;
//   for (std::uint32_t id : ids) {
//       Result<std::string_view> p = paths.pathOf(index, id);  // as Index::writePath gives it
//   }
//
// A search that tests a path filter on thousands of records mostly meets
// siblings and cousins in a row: the cache keeps the ancestor chain of the
// last path with the length of each ancestor's prefix and only appends the
// names below the deepest ancestor the new path shares. It reads the index on
// every call (the chain is compared by record id), so it stays right as long
// as no record on a cached chain is renamed or moved between two calls: use
// one cache per search, under the search lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "index/index.h"

namespace tarnix::index {

class PathCache {
  public:
    // The path of `id`, exactly as Index::writePath writes it (the same
    // errors for the same records); valid until the next call.
    Result<std::string_view> pathOf(const Index& index, std::uint32_t id) noexcept;

  private:
    struct Step {
        std::uint32_t id;
        std::uint32_t end;  // length of the path up to and including this record
    };
    std::array<char, kPathMax> buf_{};
    std::array<Step, kMaxPathRecords> chain_{};  // top-level record first
    std::size_t depth_ = 0;                      // valid entries of chain_
    std::array<std::uint32_t, kMaxPathRecords> up_{};
};

}  // namespace tarnix::index
