#include "index/path_hash.h"

#define XXH_STATIC_LINKING_ONLY  // XXH64_state_t on the stack
#include <xxhash.h>

namespace tarnix::index {

std::uint64_t pathHash(std::string_view path) noexcept {
    path = trimTrailingSlashes(path);
    return XXH64(path.data(), path.size(), 0);
}

std::uint64_t childPathHash(std::string_view parentPath, std::string_view name) noexcept {
    parentPath = trimTrailingSlashes(parentPath);
    XXH64_state_t state;
    XXH64_reset(&state, 0);
    XXH64_update(&state, parentPath.data(), parentPath.size());
    if (parentPath != "/") XXH64_update(&state, "/", 1);
    XXH64_update(&state, name.data(), name.size());
    return XXH64_digest(&state);
}

}  // namespace tarnix::index
