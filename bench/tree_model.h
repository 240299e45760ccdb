// A deterministic model of a realistic home-folder tree, shared by bench/make-tree
// and the benchmarks that need realistic names without touching the disk.
//
// The same (count, seed) yields the same entries on every machine: only our own
// PRNG and integer arithmetic decide anything.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace treegen {

struct Entry {
    std::string path;      // relative to the tree's root, '/'-separated, no leading '/'
    bool isDir = false;
    std::uint32_t depth = 1;  // number of path components
    std::uint64_t size = 0;   // file size in bytes (0 for folders)
    std::string content;      // only for the few generated text files (.gitignore, HEAD)
};

// Calls fn for `count` entries, every parent before its children.
void generate(std::uint64_t count, std::uint64_t seed, const std::function<void(const Entry&)>& fn);

}  // namespace treegen
