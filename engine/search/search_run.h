// What one search hands to tarnix_engine_search: the hit buffer and its
// statistics, in memory the C interface passes on and frees with free().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "tarnix.h"

namespace tarnix {

// Memory that crosses the C interface: allocated with malloc, freed with free.
struct CFree {
    void operator()(void* p) const noexcept { std::free(p); }
};
template <class T>
using CArray = std::unique_ptr<T[], CFree>;

// What one search hands to tarnix_engine_search.
struct SearchRun {
    CArray<tarnix_hit> hits;  // best first; null when count is 0
    std::size_t count = 0;
    CArray<char> strings;  // hit paths, concatenated; null when empty
    std::size_t strings_len = 0;
    CArray<tarnix_span> spans;  // null when span_count is 0
    std::size_t span_count = 0;
    std::uint64_t elapsed_ns = 0;
    std::uint64_t candidates = 0;
    std::uint64_t scored = 0;
    std::uint32_t atom_count = 0;
    std::uint32_t filter_error = 0;
};

}  // namespace tarnix
