// What the delta layer asks the file system about a path: whether it exists
// with that exact spelling, what lstat says of it, whether the indexing rules
// take it, whether a folder is a package, and its tags.
//
// A direct view asks at every question. The event applier gathers the
// answers of a whole batch before it takes the search lock and applies the
// batch from them, so that a slow or hung mount never stalls searches and
// status reads: gather() fills the view, seal() ends the gathering, and
// every question the view cannot answer afterwards is asked of the file
// system then and counted as a miss (misses()). The delta layer asks in the
// same order either way, so both views give the same records.
//
// Threads: one view belongs to one caller; no locks inside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/error.h"
#include "index/record.h"
#include "usage/tags.h"
#include "walk/rules.h"

namespace tarnix::delta {

namespace ix = tarnix::index;

// What statPath reports for one path.
struct PathStat {
    std::uint64_t size = 0;     // a negative size is 0
    std::int64_t mtime_ns = 0;  // seconds × 1e9 + nanoseconds
    std::uint64_t ino = 0;
    ix::Kind kind = ix::Kind::file;  // file, directory, symlink or package
    std::uint8_t flags = 0;          // only hidden (and dataless, never on Linux)
};

// Examines `path` without following a final symbolic link. Nothing for a
// path longer than tarnix::kPathMax, one that cannot be examined, and a
// FIFO, socket or device. A folder whose name ends with a package extension
// (and is longer than it) is a package.
std::optional<PathStat> statPath(std::string_view path) noexcept;

// The walk's entry kind of a record kind (a package is a folder).
walk::EntryKind entryKindOf(ix::Kind k) noexcept;

class FsView {
  public:
    enum class Mode : std::uint8_t { direct, gather };
    explicit FsView(Mode mode = Mode::direct) noexcept : mode_(mode) {}
    FsView(const FsView&) = delete;
    FsView& operator=(const FsView&) = delete;

    // canonical::existsExactly.
    bool exists(std::string_view path);
    // statPath.
    std::optional<PathStat> stat(std::string_view path);
    // walk::shouldIndexPathKind under `policy` (a gathering view keeps the
    // answer of the first policy it was asked with).
    bool indexable(const walk::Policy& policy, std::string_view path, walk::EntryKind kind);
    // walk::isPackageDir.
    bool packageDir(std::string_view path);
    // tags::read.
    tarnix::Result<tags::RawTags> tags(std::string_view path);

    // Ends the gathering: answers not kept from now on are misses.
    void seal() noexcept { sealed_ = true; }
    // Questions a sealed view had to ask the file system.
    std::size_t misses() const noexcept { return misses_; }

  private:
    struct Facts {
        std::uint8_t known = 0;  // bits of Fact
        bool exists = false;
        bool package = false;
        std::uint8_t indexKnown = 0;  // bit per walk::EntryKind
        std::uint8_t indexable = 0;
        std::optional<PathStat> stat;
        tarnix::Result<tags::RawTags> tags{tarnix::Error::NoIndex};
    };
    enum Fact : std::uint8_t { kExists = 1, kStat = 2, kPackage = 4, kTags = 8 };
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept {
            return std::hash<std::string_view>{}(s);
        }
    };
    // The facts of `path`, or null for a direct view (or when out of memory).
    Facts* facts(std::string_view path) noexcept;
    void countMiss() noexcept {
        if (sealed_) ++misses_;
    }

    Mode mode_;
    bool sealed_ = false;
    std::size_t misses_ = 0;
    std::unordered_map<std::string, Facts, Hash, std::equal_to<>> map_;
};

}  // namespace tarnix::delta
