// The engine's cache of ".tarnixignore" rules: one rule set per root (the
// root's own file) and, filled on demand, the files of directories below the
// roots. Every member function takes the cache's lock itself; callers hold no
// lock of this cache.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ignore/ignorefile.h"

namespace tarnix::rootignore {

class Cache {
  public:
    // Rule sets are shared and immutable: a holder may match one after the
    // cache has dropped it.
    using Rules = std::shared_ptr<const ignorefile::RuleSet>;

    // Forgets everything known at or below `root` and reads the root's own
    // ".tarnixignore" again (outside the lock). A root whose file yields no
    // rule has no entry. Load errors other than a missing file are logged at
    // warn level as "<path>: <ErrorName>".
    void reload(std::string_view root) noexcept;

    // When `path` names a ".tarnixignore", forgets the nested entry of its
    // directory so that the next lookup reads the file again. Root entries are
    // left alone: they change at the next reload of their root.
    void notePathChanged(std::string_view path) noexcept;

    // The walk's root test: the rules of exactly `root` decide for `path`
    // (relative to the root). False when the root has no entry, when `path`
    // is not under it, or when it is the root itself.
    bool rootIgnores(std::string_view root, std::string_view path, bool isDirectory) const noexcept;

    // The path rule's root test: among the cached roots that contain `path`,
    // the longest (the first of equal length) decides.
    bool longestRootIgnores(std::string_view path, bool isDirectory) const noexcept;

    // The rules of the ".tarnixignore" in directory `dir` (trailing "/"
    // ignored), or null when it has none. A miss loads the file under the lock
    // and remembers the answer, a missing or empty file included; a load error
    // other than a missing file is logged as "<path>: <ErrorName>".
    Rules nested(std::string_view dir) noexcept;

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept {
            return std::hash<std::string_view>{}(s);
        }
    };
    struct RootEntry {
        std::string root;
        Rules rules;
    };

    mutable std::mutex lock_;  // guards roots_ and nested_
    std::vector<RootEntry> roots_;
    std::unordered_map<std::string, Rules, Hash, std::equal_to<>> nested_;
};

}  // namespace tarnix::rootignore
