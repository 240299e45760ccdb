// The indexing rules: which file-system entries below the roots become
// records, and with which record kind.
//
// Two forms apply the same tests:
// - the walk rule (judgeEntry), asked by a walk worker for every entry of the
//   directory it lists; it judges the entry's own name and path, since every
//   ancestor was judged when it was itself an entry;
// - the path rule (shouldIndexPathKind), which judges a whole path on its own
//   by testing every component below its root as the walk would have. Live
//   file-system events and the content indexer use it.
// The two forms must agree on every path: for each component the path rule
// uses the git root the walk would have carried to that component's
// directory, compares excluded paths for every kind of entry as the walk
// does, and leaves out the same tests for paths that do not fit.
//
// Both read the walk options without a lock; ignore sources lock themselves
// (the root-ignore cache its own lock, the git rules the git-rules lock).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ignore/ignorefile.h"
#include "ignore/rootignore.h"
#include "platform/files/bundle.h"

namespace tarnix {
struct Config;
}

namespace tarnix::walk {

// What the directory listing (or a stat) says an entry is.
enum class EntryKind : std::uint8_t { File, Directory, Symlink, Other };

// Record kinds a rule gives; 0 means the entry is skipped.
inline constexpr std::uint8_t kSkip = 0;
inline constexpr std::uint8_t kKindFile = 1;
inline constexpr std::uint8_t kKindDirectory = 2;
inline constexpr std::uint8_t kKindSymlink = 3;
inline constexpr std::uint8_t kKindPackage = 4;

// Longest full path the walk rule builds for its ignore-file tests; a longer
// path leaves those tests out (in both forms).
inline constexpr std::size_t kFullPathMax = 5120;

// The engine's walk options and ignore sources, as views. Roots and excluded
// paths are full paths without trailing "/"; extensions are lower-case
// without a leading dot.
struct Policy {
    std::span<const std::string> roots;
    bool indexHidden = false;
    std::span<const std::string> excludeNames;
    std::span<const std::string> excludePaths;
    std::span<const std::string> includeExts;
    std::span<const std::string> excludeExts;
    const ignorefile::RuleSet* userRules = nullptr;  // the user's ignore file, may be null
    rootignore::Cache* rootCache = nullptr;          // may be null
};

// The policy of an engine configuration, for the walk and for single paths
// alike: the views point into `cfg`, which must outlive the policy.
Policy policyFor(const tarnix::Config& cfg, const ignorefile::RuleSet* userRules,
                 rootignore::Cache* rootCache) noexcept;

// An adopted ".tarnixignore" of one directory below a root. Nodes form a
// chain towards the root; the walk shares them read-only between the tasks
// below their directory.
struct IgnoreNode {
    std::string dir;
    ignorefile::RuleSet rules;
    const IgnoreNode* parent = nullptr;
};

// The directory a walk worker is listing.
struct Listing {
    std::string_view root;              // the task's root
    std::string_view dir;               // the directory listed (no trailing "/")
    std::string_view gitRoot;           // the git root of its entries: dir itself when it
                                        // holds ".git", else the task's; empty for none
    const IgnoreNode* chain = nullptr;  // adopted ".tarnixignore" files, innermost first
};

// The walk rule: the record kind for entry `name` of kind `kind` in the
// listed directory, or kSkip.
std::uint8_t judgeEntry(const Policy& policy, const Listing& listing, std::string_view name,
                        EntryKind kind) noexcept;

// The path rule: true when `path` lies under a root and every component
// passes; the path of a root itself is true. `kind` is what the caller's stat
// says of the last component (a symbolic link takes no extension test, other
// kinds are never indexed); the bool form knows only directory or file. May
// load and cache ".tarnixignore" files of directories.
bool shouldIndexPathKind(const Policy& policy, std::string_view path, EntryKind kind) noexcept;
bool shouldIndexPathKind(const Policy& policy, std::string_view path, bool isDirectory) noexcept;

// Whether a name passes the extension lists (excluded wins over included).
bool extensionAllowed(std::span<const std::string> included, std::span<const std::string> excluded,
                      std::string_view name) noexcept;

// The nearest directory at or above `path`, not above `root`, that holds a
// ".git" entry of any kind; a prefix of `path`.
std::optional<std::string_view> findGitRoot(std::string_view path, std::string_view root) noexcept;

// The names never indexed, whatever the entry's kind (exact bytes).
bool isNeverDescendName(std::string_view name) noexcept;

// Packages are kept as leaves (the test lives with the platform: the main
// program asks it too).
using platform::isPackageDir;
using platform::isPackageName;

}  // namespace tarnix::walk
