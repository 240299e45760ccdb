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
    std::string path;  // relative to the tree's root, '/'-separated, no leading '/'
    bool isDir = false;
    std::uint32_t depth = 1;  // number of path components
    std::uint64_t size = 0;   // file size in bytes (0 for folders)
    std::string content;      // only for the few generated text files (.gitignore, HEAD)
};

// The folders a home folder's indexed roots usually are (the standard folders
// a first start offers), in the order the generator creates them.
inline constexpr const char* kStandardFolders[] = {"Documents", "Desktop", "Downloads",
                                                   "Videos",    "Music",   "Pictures"};

enum class Layout {
    home,      // one root with some 40 mixed top-level entries
    standard,  // the top level is exactly kStandardFolders, each a root of its own
};

// Calls fn for `count` entries, every parent before its children.
void generate(std::uint64_t count, std::uint64_t seed, const std::function<void(const Entry&)>& fn,
              Layout layout = Layout::home);

}  // namespace treegen
