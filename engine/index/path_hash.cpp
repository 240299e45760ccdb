/*
 * Hashes paths with XXH64 and seed 0, either whole or as a parent state that each child name
 * finishes.
 */
#include "index/path_hash.h"

#define XXH_STATIC_LINKING_ONLY  // XXH64_state_t on the stack
#include <xxhash.h>

#include <cstring>

namespace tarnix::index {

std::uint64_t pathHash(std::string_view path) noexcept {
    path = trimTrailingSlashes(path);
    return XXH64(path.data(), path.size(), 0);
}

std::uint64_t childPathHash(std::string_view parentPath, std::string_view name) noexcept {
    return ChildPathHasher(parentPath)(name);
}

// An xxHash whose state outgrows the 88 bytes must fail here, before the memcpy calls overrun.
static_assert(sizeof(XXH64_state_t) <= 88 && alignof(XXH64_state_t) <= 8);

ChildPathHasher::ChildPathHasher(std::string_view parentPath) noexcept {
    parentPath = trimTrailingSlashes(parentPath);
    XXH64_state_t state;
    XXH64_reset(&state, 0);
    XXH64_update(&state, parentPath.data(), parentPath.size());
    // So "/" with "etc" hashes as "/etc", not "//etc".
    if (parentPath != "/") XXH64_update(&state, "/", 1);
    std::memcpy(state_.data(), &state, sizeof state);
}

std::uint64_t ChildPathHasher::operator()(std::string_view name) const noexcept {
    XXH64_state_t state;
    // Working on a copy keeps the parent state ready for the next name.
    std::memcpy(&state, state_.data(), sizeof state);
    XXH64_update(&state, name.data(), name.size());
    return XXH64_digest(&state);
}

}  // namespace tarnix::index
