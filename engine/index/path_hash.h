// Path form and path hashes shared by the index, the walk and the snapshot.
//
// Before any lookup or hash a path loses its trailing "/" characters, keeping
// the first character (a path of only slashes becomes "/"). The path hash is
// XXH64 with seed 0 over that form; it is stored in snapshot files, so it
// must stay the real algorithm.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/fsutil.h"

namespace tarnix::index {

// The engine's one path form (core/fsutil.h), under the index's name.
constexpr std::string_view trimTrailingSlashes(std::string_view path) noexcept {
    return tarnix::trimSlashes(path);
}

// The text after the last "/" once trailing "/" are removed; empty for "/".
constexpr std::string_view lastComponent(std::string_view path) noexcept {
    path = trimTrailingSlashes(path);
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// XXH64, seed 0, of the path with its trailing "/" removed.
std::uint64_t pathHash(std::string_view path) noexcept;

// The path hash of parentPath + "/" + name (no "/" added after a parent of
// exactly "/"), computed without building the path.
std::uint64_t childPathHash(std::string_view parentPath, std::string_view name) noexcept;

// childPathHash for many names of one folder: the folder's path is hashed
// once, each name then adds only its own bytes.
class ChildPathHasher {
  public:
    explicit ChildPathHasher(std::string_view parentPath) noexcept;
    std::uint64_t operator()(std::string_view name) const noexcept;

  private:
    // An XXH64 streaming state (xxhash.h stays out of this header).
    alignas(8) std::array<unsigned char, 88> state_;
};

}  // namespace tarnix::index
