// Path anchors: the directories an "in:" or "on:" term restricts a search to,
// as up to 16 record ids of the name index, and the test whether a record
// lies under one of them.
//
//   search::Anchor a;
//   search::AnchorEnv env{index, config->roots, engine.extras()};
//   if (!search::resolveAnchors(env, "~/Projects", a) || a.empty()) ... // failed term
//   bool hit = search::isUnder(index, id, a);
//
// Values of "in:": "@name" (a named scope), "~" or "~/..." (the home folder),
// an absolute path (symbolic links resolved; an unindexed parent of indexed
// roots anchors those roots), a path relative to the indexed roots, and "."
// (the engine's context folder: resolveContext). Values of "on:" name a
// volume by name, root path or device number (resolveVolumes).
//
// Everything here reads the index (and the file system for real paths) on the
// searching thread under the engine's search lock; nothing is kept.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "index/index.h"

namespace tarnix::search {

struct Extra;
using Index = tarnix::index::Index;

inline constexpr std::size_t kMaxAnchorIds = 16;
inline constexpr std::size_t kUnderSteps = 512;     // records tested walking up from a record
inline constexpr std::size_t kContextLevels = 256;  // the context folder and 255 ancestors
inline constexpr std::size_t kMaxVolumeRoots = 64;  // offline roots (and on: roots) gathered

struct Anchor {
    std::uint64_t count = 0;
    std::array<std::uint32_t, kMaxAnchorIds> ids{};

    // Appends `id`; a 17th id is not added.
    void add(std::uint32_t id) noexcept {
        if (count < kMaxAnchorIds) ids[count++] = id;
    }
    bool empty() const noexcept { return count == 0; }
    std::span<const std::uint32_t> list() const noexcept {
        return {ids.data(), static_cast<std::size_t>(count)};
    }
};

// What "in:" values resolve against.
struct AnchorEnv {
    const Index& index;
    std::span<const std::string> roots;  // indexed roots in configuration order
    const Extra* extra = nullptr;        // named scopes; null: none
};

// Resolves an "in:" value other than "." into `out` (which starts empty).
// False only for "@name" when no scope has exactly that name; true otherwise,
// even when nothing was found (the anchor stays empty then).
bool resolveAnchors(const AnchorEnv& env, std::string_view value, Anchor& out);

// "in:.": the context folder or its nearest indexed ancestor (a live directory
// or package, within 256 lookups) becomes the only anchor id. False when
// there is no context folder or no such ancestor.
bool resolveContext(const Index& index, std::optional<std::string_view> context, Anchor& out);

// True when record `id` or one of its ancestors is an anchor id. Walks at most
// 512 records up and stops at the first record that is not live; id 0 and an
// empty anchor give false.
bool isUnder(const Index& index, std::uint32_t id, const Anchor& anchor) noexcept;

// One entry of the engine's volume table, as searches read it.
struct Volume {
    std::string_view name;
    std::string_view root;  // mount point
    std::uint64_t dev = 0;  // full st_dev
};

// Resolves an "on:" value: the volumes whose name equals it ignoring ASCII
// case, whose root equals it (trailing "/" ignored), or whose device number
// it writes in decimal. Their indexed root records become the anchor (the
// first 16). False when none of them has an indexed root.
bool resolveVolumes(const Index& index, std::span<const Volume> volumes, std::string_view value,
                    Anchor& out);

// The indexed root records of the volumes that are not mounted, given by
// their root paths (the volumes seam's offlineRoots), at most `out.size()`
// (64 in a search); returns how many were written.
std::size_t offlineRoots(const Index& index, std::span<const std::string> rootPaths,
                         std::span<std::uint32_t> out) noexcept;

}  // namespace tarnix::search
