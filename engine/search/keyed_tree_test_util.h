// Test helper for candidate selection, anchors and filters: a name index grown
// from paths, with every record's search keys emitted as the walk emits them
// (its own keys, then the token keys of its ancestors).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "index/index.h"
#include "index/path_hash.h"

namespace tarnix::search::testing {

using tarnix::index::Kind;

struct Attrs {
    Kind kind = Kind::file;
    std::uint8_t flags = 0;
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
};

class KeyedTree {
  public:
    // A root record: its stored name is the root's full path.
    std::uint32_t root(std::string_view path) {
        const std::uint32_t id = record(0, path, {Kind::directory});
        roots_[std::string(path)] = id;
        return id;
    }

    // The id of `full` (an absolute path below a root added before), adding
    // missing folders and, last, the leaf with `leaf`.
    std::uint32_t add(std::string_view full, Attrs leaf = {}) {
        if (auto it = ids_.find(std::string(full)); it != ids_.end()) return it->second;
        if (auto it = roots_.find(std::string(full)); it != roots_.end()) return it->second;
        // The longest root the path lies below.
        std::string_view best;
        std::uint32_t parent = 0;
        for (const auto& [path, id] : roots_) {
            if (full.size() > path.size() && full.substr(0, path.size()) == path &&
                (path == "/" || full[path.size()] == '/') && path.size() >= best.size()) {
                best = path;
                parent = id;
            }
        }
        EXPECT_NE(parent, 0u) << "no root for " << full;
        std::string_view rest = full.substr(best.size() + (best == "/" ? 0 : 1));
        std::string sofar(best);
        while (!rest.empty()) {
            const std::size_t slash = rest.find('/');
            const std::string_view part = rest.substr(0, slash);
            const bool last = slash == std::string_view::npos;
            sofar += (sofar == "/" ? "" : "/") + std::string(part);
            auto it = ids_.find(sofar);
            if (it == ids_.end()) {
                it = ids_.emplace(sofar, record(parent, part, last ? leaf : Attrs{Kind::directory}))
                         .first;
            }
            parent = it->second;
            rest = last ? std::string_view() : rest.substr(slash + 1);
        }
        return parent;
    }

    tarnix::index::Index index;

  private:
    std::uint32_t record(std::uint32_t parent, std::string_view name, Attrs a) {
        auto id = index.addRecordFull(parent, name, a.kind, a.flags, a.size, a.mtime, 0, 0);
        EXPECT_TRUE(id.ok());
        if (!id.ok()) return 0;
        index.clearScratch();
        const std::string_view own = parent == 0 ? tarnix::index::lastComponent(name) : name;
        EXPECT_TRUE(index.emitOwnKeys(own).ok());
        EXPECT_TRUE(index.emitAncestorTokenKeys(parent).ok());
        EXPECT_TRUE(index.flushScratch(*id).ok());
        return *id;
    }

    std::map<std::string, std::uint32_t> roots_;
    std::map<std::string, std::uint32_t> ids_;
};

}  // namespace tarnix::search::testing
